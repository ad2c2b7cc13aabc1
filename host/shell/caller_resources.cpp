/*
 * Looks up the calling page's resource tables through its window record.
 */
#include "shell/caller_resources.hpp"

#include <string>

namespace weft::shell {

std::optional<CallerResources> caller_resources(App& app, const CommandInvocation& invocation) {
  std::optional<CallerResources> found;
  app.with_window(invocation.window_label, [&](WindowRecord& record) {
    // Only a window's own web view matches; a child web view, or a window that is gone, yields
    // none.
    if (record.webview_label == invocation.webview_label)
      found = CallerResources{record.webview_resources, record.window_resources};
  });
  return found;
}

std::string invalid_resource_text(uint32_t id) { return "The resource id " + std::to_string(id) + " is invalid."; }

}  // namespace weft::shell
