/*
 * Carries a command call along with the work done for it. A thread-local handle marks the current
 * call, and a scope saves and restores it. An exception that escapes the work is logged and
 * rejects that call, or panics when there is no call.
 */
#include "shell/call_boundary.hpp"

#include <unistd.h>

#include <exception>

#include "base/panic.hpp"

namespace weft::shell {
namespace {

// Each thread has its own current call, so workers and the main thread never see each other's
// call.
thread_local CallHandle t_current_call;

void write_whole(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    // On an error or a zero-byte write the rest is dropped; a partial write loops to send the
    // remainder.
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

CallHandle current_call() { return t_current_call; }

// The outer call is saved so that nested scopes restore it when they end.
CallScope::CallScope(CallHandle call) : previous_(std::move(t_current_call)) { t_current_call = std::move(call); }

CallScope::~CallScope() { t_current_call = std::move(previous_); }

std::string escaped_exception_line(std::string_view command, std::string_view text) {
  return "weft: command " + to_json_text(nlohmann::json(command)) + " failed with an exception: " +
         to_json_text(nlohmann::json(text)) + "\n";
}

std::string current_exception_text() {
  try {
    // This rethrows the exception being handled; outside a catch block it would call
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void fail_call(const CallHandle& call, std::string_view text) {
  if (!call) weft::panic(text);
  // One write, so that lines of two threads never interleave.
  write_whole(escaped_exception_line(call->command, text));
  // The copy is needed because the call is const; copies share the one-shot slot, so an earlier
  // answer wins.
  ReplySink reply = call->reply;
  reply.reject_text(text);
}

void CallAwareLoop::post(std::function<void()> task) {
  auto call = current_call();
  if (!call) {
    loop_.post(std::move(task));
    return;
  }
  // The call is captured so the task runs with it current and any escaping exception rejects that
  // call.
  loop_.post([call = std::move(call), task = std::move(task)] { run_for_call(call, task); });
}

}  // namespace weft::shell
