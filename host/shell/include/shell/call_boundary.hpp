#pragma once
// The boundary between a page's command call and the rest of the program. A call's work runs in
// several places: its handler on the main thread, tasks on the worker threads, work those hand
// back to the main thread. A C++ exception that escapes any of them fails that one call and
// nothing else: the call travels with the work as the thread's current call, and each boundary
// rejects it with the exception's text.

#include <memory>
#include <string>
#include <string_view>

#include "platform/main_loop.hpp"
#include "shell/command_invocation.hpp"

namespace weft::shell {

// The call that a piece of work is done for.
struct CallInProgress {
  std::string command;  // the whole name, as the page sent it
  ReplySink reply;
};
using CallHandle = std::shared_ptr<const CallInProgress>;

// The call whose work the calling thread is doing; null outside any call.
CallHandle current_call();

// Makes `call` the calling thread's current call while the scope lives.
class CallScope {
 public:
  explicit CallScope(CallHandle call);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallHandle previous_;
};

// The line written to standard error for an exception that escaped a call's work. The command and
// the text are written as JSON strings, so that what a page chose stays on one line.
std::string escaped_exception_line(std::string_view command, std::string_view text);

// The text of the exception being handled; call it inside a catch block only.
std::string current_exception_text();

// An exception with this text escaped work done for `call`: the line above goes to standard
// error and the call is rejected with the text (a call that was answered already keeps its
// answer). Work done for no call is the shell's own: that is a fatal failure.
void fail_call(const CallHandle& call, std::string_view text);

// Runs `work` as part of `call`: the call is current meanwhile, and an exception that escapes the
// work fails the call instead of leaving this function.
template <class Work>
void run_for_call(const CallHandle& call, Work&& work) {
  CallScope scope(call);
  try {
    work();
  } catch (...) {
    fail_call(call, current_exception_text());
  }
}

// The main loop as the shell's rooms see it: work posted during a call runs as part of that call.
class CallAwareLoop final : public platform::MainLoop {
 public:
  explicit CallAwareLoop(platform::MainLoop& loop) : loop_(loop) {}

  void run() override { loop_.run(); }
  void quit() override { loop_.quit(); }
  bool is_running() const override { return loop_.is_running(); }
  void post(std::function<void()> task) override;
  bool is_main_thread() const override { return loop_.is_main_thread(); }

 private:
  platform::MainLoop& loop_;
};

}  // namespace weft::shell
