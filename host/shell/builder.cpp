/*
 * Builds the app's starting configuration: the service list, the command handler and the invoke
 * key. Service names the shell keeps for its built-in services are refused, and a repeated name
 * replaces the earlier registration.
 */
#include "shell/builder.hpp"

#include <algorithm>

#include "shell/invoke_key.hpp"

namespace weft::shell {

namespace {
constexpr std::string_view kReservedNames[] = {"path", "event", "window", "webview", "app", "resources",
                                               "image", "menu", "tray", "__weft_channel__", "core"};
}

bool is_reserved_service_name(std::string_view name) {
  return std::ranges::find(kReservedNames, name) != std::end(kReservedNames);
}

AppBuilder::AppBuilder()
    : command_handler_([](const AppHandle&, CommandInvocation&) { return false; }), invoke_key_(generate_invoke_key()) {}

weft::Result<void> AppBuilder::register_service(std::shared_ptr<Service> service) {
  const std::string name(service->name());
  // The check runs before the erase, so a refused registration leaves the list unchanged.
  if (is_reserved_service_name(name)) return weft::fail("plugin name `" + name + "` is reserved");
  // Removing before appending moves the replacement to the end. With services A, B, C, registering
  // a new B gives A, C, B.
  std::erase_if(services_, [&](const auto& existing) { return existing->name() == name; });
  services_.push_back(std::move(service));
  return {};
}

void AppBuilder::set_command_handler(CommandHandler handler) {
  command_handler_ = nullptr;  // the default handler goes first
  command_handler_ = std::move(handler);
}

}  // namespace weft::shell
