/*
 * Runs a window command in two steps: its arguments are read on a worker task into a piece of
 * work, which then runs on the main thread, and the caller is answered with its value or its
 * error.
 */
#include "window/command_task.hpp"

#include "bridge/arguments.hpp"
#include "shell/task_runtime.hpp"

namespace weft::window {

namespace {

std::string closed_loop_text() { return "runtime error: " + std::string(shell::kEventLoopClosedText); }

}  // namespace

void run_command_task(const shell::AppHandle& app, shell::CommandInvocation& invocation, CommandReader read) {
  // After the loop has been closed the runtime drops new tasks unrun: refuse instead of leaving
  // the call unanswered.
  if (app->tasks().event_loop_closed()) return invocation.reply.reject_text(closed_loop_text());
  app->tasks().spawn([app, invocation, read = std::move(read)]() mutable {
    auto work = read(invocation);
    if (!work) return invocation.reply.reject_text(work.error().message);
    // A failure to run on the main thread is prefixed with "runtime error: ", while the work's own
    // error is passed on as is.
    auto result = app->tasks().on_main_thread([&app, &work] { return (*work)(app); });
    if (!result) return invocation.reply.reject_text("runtime error: " + result.error().message);
    if (!*result) return invocation.reply.reject_text(result->error().message);
    invocation.reply.resolve(**result);
  });
}

// An absent or empty label falls back to the caller's own label.
weft::Result<std::string> target_label(const shell::CommandInvocation& invocation, const std::string& callers_own) {
  auto label = bridge::read_optional_argument(invocation, "label", &bridge::to_string_value);
  if (!label) return std::unexpected(label.error());
  return *label && !(*label)->empty() ? **label : callers_own;
}

}  // namespace weft::window
