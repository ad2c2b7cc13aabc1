#pragma once
// The resource tables of the page that made a call: its web view's and its window's.

#include <memory>
#include <optional>

#include "shell/app.hpp"
#include "shell/command_invocation.hpp"

namespace weft::shell {

struct CallerResources {
  std::shared_ptr<ResourceTable> webview;
  std::shared_ptr<ResourceTable> window;
};

// None when the calling web view is gone.
std::optional<CallerResources> caller_resources(App& app, const CommandInvocation& invocation);

// "The resource id " + id + " is invalid."
std::string invalid_resource_text(uint32_t id);

}  // namespace weft::shell
