/*
 * Decides whether a webview may navigate to a page served under the asset scheme. A navigation to
 * such a page is allowed only when the host started it, or when the current document already has
 * the same asset origin. Navigations to any other address always pass. The origin is rebuilt from
 * the parsed URL in one of two styles: the asset scheme itself, or http/https with the host
 * "<scheme>.localhost".
 */
#include "asset_protocol/navigation_policy.hpp"

#include <optional>

#include "patterns/url.hpp"

namespace weft::asset_protocol {
namespace {

// The origin of a page of the asset scheme (scheme, host and port), none for any other address.
std::optional<std::string> local_page_origin(std::string_view address, LocalUrlStyle style) {
  auto url = weft::patterns::parse_url(address);
  if (!url) return std::nullopt;
  const std::string host = url->host.value_or("");
  if (style.form == LocalUrlForm::Scheme) {
    if (url->scheme != kAssetScheme) return std::nullopt;
  } else if (!(url->scheme == "http" || url->scheme == "https") || host != std::string(kAssetScheme) + ".localhost") {
    return std::nullopt;
  }
  std::string origin = url->scheme + "://" + host;
  // An explicit port becomes part of the origin, so the same host on two ports compares unequal.
  if (url->port) origin += ":" + std::to_string(*url->port);
  return origin;
}

}  // namespace

bool local_page_navigation_allowed(const platform::NavigationRequest& request, LocalUrlStyle style) {
  const auto target = local_page_origin(request.url, style);
  // Targets outside the asset origin and loads started by the host are never blocked here.
  if (!target || request.started_by_host) return true;
  // A document that is not a local page yields nullopt, which never equals a present target, so
  // outside pages cannot navigate into asset pages.
  return local_page_origin(request.document_url, style) == target;
}

platform::NavigationPolicy local_page_navigation_policy(LocalUrlStyle style) {
  return [style](const platform::NavigationRequest& request) { return local_page_navigation_allowed(request, style); };
}

}  // namespace weft::asset_protocol
