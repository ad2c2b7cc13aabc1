#include "opener/link_click_script.hpp"

namespace weft::opener {

// A primary click, without meta or alt, on a link (the first "A" element of the composed path,
// so links in shadow trees count) that opens a new browsing context (target "_blank", or ctrl or
// shift held) to another origin over http, https, mailto or tel. The request is not waited for.
const std::string_view kLinkClickScript = R"JS(
window.addEventListener('click', function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event.composedPath().find(function (node) {
    return typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A';
  });
  if (!link) return;
  const address = typeof link.href === 'string' ? link.href : link.href && link.href.baseVal;
  if (!address) return;
  if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  let url;
  try {
    url = new URL(address, document.baseURI);
  } catch (e) {
    return;
  }
  if (url.origin === window.location.origin) return;
  if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) === -1) return;
  event.preventDefault();
  window.__WEFT_INTERNALS__.invoke('plugin:opener|open_url', { url: url.href });
});
)JS";

}  // namespace weft::opener
