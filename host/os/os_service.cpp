/*
 * Answers two page commands from live system state. hostname resolves to the host name or rejects
 * with the OS error text, and locale resolves to the preferred language or to null.
 */
#include "os/os_service.hpp"

#include <nlohmann/json.hpp>

namespace weft::os {

bool OsService::handle_command(const shell::AppHandle&, shell::CommandInvocation& invocation) {
  if (invocation.command == "hostname") {
    auto name = host_name();
    if (name) invocation.reply.resolve(nlohmann::json(*name));
    else invocation.reply.reject_text(name.error().message);
    return true;
  }
  if (invocation.command == "locale") {
    auto language = user_preferred_language();
    invocation.reply.resolve(language ? nlohmann::json(*language) : nlohmann::json(nullptr));
    return true;
  }
  return false;
}

}  // namespace weft::os
