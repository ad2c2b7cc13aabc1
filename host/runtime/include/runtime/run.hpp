#pragma once
// The shell on this platform: the Linux platform, the built-in services, the local schemes.

#include "context/application_context.hpp"
#include "shell/builder.hpp"

namespace weft::runtime {

// The built-in services in start-up order: path, event, window, webview, app, resources, image,
// menu, tray, then the channel service.
std::vector<std::shared_ptr<shell::Service>> make_builtin_services();

// Runs the shell: start-up, the event loop, the exit sequence, the relaunch of a restart, then the
// end of the process with status 0. Returns only with an error (start-up failed).
weft::Result<void> run(shell::AppBuilder builder, weft::context::ApplicationContext context);

}  // namespace weft::runtime
