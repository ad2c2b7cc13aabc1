#include "menu_tray/resources_service.hpp"

#include "bridge/arguments.hpp"
#include "shell/caller_resources.hpp"

namespace weft::menu_tray {

bool ResourcesService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  if (invocation.command != "close") return false;
  auto rid = bridge::read_argument(invocation, "rid", bridge::to_u32_value);
  if (!rid) {
    invocation.reply.reject_text(rid.error().message);
    return true;
  }
  // The table's entry goes at once; the resource itself goes with its last holder (a tray icon
  // may still hold its menu), outside the table's lock.
  std::shared_ptr<shell::Resource> dropped;
  if (auto tables = shell::caller_resources(*app, invocation)) {
    dropped = tables->webview->take(*rid);
    if (!dropped) dropped = tables->window->take(*rid);
  }
  if (!dropped) dropped = app->app_resources().take(*rid);
  if (!dropped) {
    invocation.reply.reject_text(shell::invalid_resource_text(*rid));
    return true;
  }
  dropped.reset();
  invocation.reply.resolve(nlohmann::json(nullptr));
  return true;
}

}  // namespace weft::menu_tray
