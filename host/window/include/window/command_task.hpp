#pragma once
// How a window or web-view command runs: as a task of the shell's runtime. The task reads the
// call's arguments on a worker thread and hands the window work to the main thread, where all
// toolkit and engine calls happen, waits for its result and answers the call with it.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "shell/app.hpp"
#include "shell/command_invocation.hpp"

namespace weft::window {

using CommandResult = weft::Result<nlohmann::ordered_json>;

// The result of actions and setters.
inline const nlohmann::ordered_json kNull = nullptr;

// What a command does on the main thread.
using MainThreadWork = std::move_only_function<CommandResult(const shell::AppHandle&)>;
// Reads a call's arguments into its main-thread work, or refuses the call.
using CommandReader = std::move_only_function<weft::Result<MainThreadWork>(const shell::CommandInvocation&)>;

// Runs the command as a task: `read` on a worker thread, then its work on the main thread; the
// call is answered with the work's value or rejected with the text of the first refusal. When
// the main thread's loop has been closed (at exit) the call is refused with "runtime error: the
// event loop has been closed" instead of waiting.
void run_command_task(const shell::AppHandle& app, shell::CommandInvocation& invocation, CommandReader read);

// The label a command acts on: its `label` argument, or `callers_own` when that is absent, null
// or empty.
weft::Result<std::string> target_label(const shell::CommandInvocation& invocation, const std::string& callers_own);

// The main-thread work of a command that acts on one window or web view: the operation `op`
// that the command's reader made (or its refusal), the target from the `label` argument (see
// target_label), and `run_on(app, target, op)` to find the target and run the operation there.
template <class Op, class RunOn>
weft::Result<MainThreadWork> targeted_work(weft::Result<Op> op, const shell::CommandInvocation& invocation,
                                              const std::string& callers_own, RunOn run_on) {
  if (!op) return std::unexpected(op.error());
  auto target = target_label(invocation, callers_own);
  if (!target) return std::unexpected(target.error());
  return MainThreadWork([target = std::move(*target), op = std::move(*op), run_on](const shell::AppHandle& app) mutable {
    return run_on(app, target, op);
  });
}

}  // namespace weft::window
