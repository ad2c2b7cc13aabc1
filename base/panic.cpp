#include "base/panic.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

namespace weft {
namespace {
thread_local std::string g_thread_name;  // empty: the thread was never named
thread_local bool g_unwind_on_panic = false;

// Thrown by panic() inside run_catching_panic; caught there and nowhere else.
struct PanicUnwind {};
}

void set_current_thread_name(std::string_view name) {
  g_thread_name.assign(name);
  // Linux limits thread names to 15 bytes; the full name stays in g_thread_name for reports.
  // The main thread keeps the process name the OS shows.
  if (getpid() != gettid()) {
    std::string os_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), os_name.c_str());
  }
}

std::string current_thread_name() { return g_thread_name.empty() ? std::string("<unnamed>") : g_thread_name; }

void write_panic_report(std::string_view message, std::source_location where) {
  std::string report = "thread '" + current_thread_name() + "' panicked at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
  report.append(message);
  report.push_back('\n');
  // One write, so that reports of two threads never interleave.
  const char* data = report.data();
  size_t left = report.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void panic(std::string_view message, std::source_location where) {
  write_panic_report(message, where);
  if (g_unwind_on_panic) throw PanicUnwind{};
  std::_Exit(kFatalExitStatus);
}

bool run_catching_panic(const std::function<void()>& body) {
  const bool outer = g_unwind_on_panic;
  g_unwind_on_panic = true;
  bool completed = false;
  try {
    body();
    completed = true;
  } catch (const PanicUnwind&) {
  } catch (const std::exception& error) {
    // A library threw: report it like any other fatal failure of this thread.
    write_panic_report(error.what(), std::source_location::current());
  }
  g_unwind_on_panic = outer;
  return completed;
}

}  // namespace weft
