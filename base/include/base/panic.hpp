#pragma once
// Fatal failures of the program's own code: one report on standard error, then status 101.

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace weft {

inline constexpr int kFatalExitStatus = 101;

// Names the calling thread for fatal reports (and for the OS, truncated to 15 bytes).
// The main thread calls this with "main" before anything else.
void set_current_thread_name(std::string_view name);
std::string current_thread_name();

// Writes "thread '<name>' panicked at <file>:<line>:<column>:" and the message, each on a line of
// its own, to standard error, then ends the process with status 101.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Writes the same report without ending the process; the context thread uses it so that the main
// thread can add its own line before it ends the process.
void write_panic_report(std::string_view message, std::source_location where);

// Runs `body` so that a panic inside it unwinds back here instead of ending the process: the
// report is written as usual, then this returns false. Used by threads whose owner decides how
// the process ends (the context thread).
bool run_catching_panic(const std::function<void()>& body);

// The value of a result the program's own code cannot do without; an error is fatal.
template <class T>
T unwrap(Result<T> result, std::source_location where = std::source_location::current()) {
  if (!result) panic("called `Result::unwrap()` on an `Err` value: " + result.error().message, where);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace weft
