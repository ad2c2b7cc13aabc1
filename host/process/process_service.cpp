/*
 * Hands the exit and restart page commands to the app's exit sequence. Only an exit code that
 * cannot be read gets a reply, and that reply is a rejection.
 */
#include "process/process_service.hpp"

#include "bridge/arguments.hpp"
#include "shell/app.hpp"

namespace weft::process {

bool ProcessService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  if (invocation.command == "exit") {
    auto code = bridge::read_argument(invocation, "code", &bridge::to_i32_value);
    if (!code) {
      invocation.reply.reject_text(code.error().message);
      return true;
    }
    app->request_exit(*code);
    return true;
  }
  if (invocation.command == "restart") {
    app->request_restart();
    return true;
  }
  return false;
}

}  // namespace weft::process
