#pragma once
// The built-in service "resources": `close` drops a page's hold on a resource, looked up in the
// calling web view's table, then its window's, then the application's.

#include "shell/service.hpp"

namespace weft::menu_tray {

class ResourcesService final : public shell::Service {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
};

}  // namespace weft::menu_tray
