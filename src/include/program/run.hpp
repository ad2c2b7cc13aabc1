#pragma once
// The program's entry sequence: register the host services, install the command handler, build
// the application context on its own thread, run the shell.

#include "program/context/application_context.hpp"
#include "shell/app.hpp"
#include "shell/command_invocation.hpp"

namespace keyloft {

// Builds the context; called once, on the context thread.
using ContextFactory = weft::context::ApplicationContext (*)();

// The name and stack of the context thread.
inline constexpr std::string_view kContextThreadName = "weft-context";
inline constexpr size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kContextPanicMessage = "weft: the application context could not be built";
inline constexpr std::string_view kRunFailureMessage = "error while running weft application";

// The launch arguments given to the launch-at-login service.
std::vector<std::string> autostart_launch_arguments();

// The builder with the nine services and the program's command handler, in the order run uses.
weft::shell::AppBuilder make_program_builder();

// Builds the context on a thread of its own (8 MiB stack) and waits for it. When the build
// panics, the thread's report is on standard error already; this adds the context-panic line and
// ends the process with status 101.
weft::context::ApplicationContext build_context_on_thread(ContextFactory factory);

// run() with another context factory (the test variant, a failing build) and, for test programs,
// a last change to the builder before the shell runs.
[[noreturn]] void run_with(ContextFactory factory,
                           const std::function<void(weft::shell::AppBuilder&)>& customize = {});

// The program: never returns; the process ends inside the shell.
[[noreturn]] void run();

// The program's own command handler: true when it took the call.
bool handle_command(const weft::shell::AppHandle& app, weft::shell::CommandInvocation& invocation);

// The single-instance service's callback for a second launch.
void on_second_instance(const weft::shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace keyloft
