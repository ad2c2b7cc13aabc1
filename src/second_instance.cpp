/*
 * Reports a second launch of the program in two ways: a line on standard output (name, the
 * argument list in debug form, the working directory) and a "single-instance" event. The event's
 * JSON payload is written by hand and then parsed back with nlohmann, so output that fails to
 * parse panics instead of being emitted. The write to standard output blocks SIGPIPE for the
 * calling thread, so a closed reader only drops the line.
 */
#include "program/second_instance.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "base/panic.hpp"
#include "program/run.hpp"
#include "shell/app.hpp"
#include "single_instance/debug_form.hpp"
#include "single_instance/utf8.hpp"

namespace keyloft {

namespace {

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t at = 0; at < text.size();) {
    // Walks the text one code point at a time, so a multi-byte UTF-8 sequence is re-encoded whole
    // by append_utf8 instead of being copied byte by byte.
    const auto step = weft::single_instance::decode_utf8_step(text, at);
    at += step.length;
    const char32_t c = step.code_point;
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\f': out += "\\f"; continue;
      case U'\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      weft::single_instance::append_utf8(out, c);
    }
  }
  out.push_back('"');
}

// Writes the whole line to standard output in one go. Without a standard output, or when its
// reader has gone, the line is dropped: a closed pipe must not end the program through SIGPIPE,
// so the signal is held back for this thread while writing and a pending one taken away.
void write_to_standard_output(std::string_view line) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was already pending before this write does not belong to it and must not be
  // consumed below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  bool broken_pipe = false;
  while (!line.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    // EINTR retries the write, and a short write moves the view forward and loops, so the whole
    // line goes out unless write fails or returns zero.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_pipe = n < 0 && errno == EPIPE;
      break;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
  if (broken_pipe && !was_pending) {
    const timespec no_wait{};
    // Takes away the SIGPIPE this write raised, using a zero timeout, so restoring the mask below
    // does not deliver it.
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::string serialize_second_instance_payload(const SecondInstancePayload& payload) {
  std::string out;
  out.reserve(128);
  out += "{\"args\":[";
  for (size_t i = 0; i < payload.args.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, payload.args[i]);
  }
  out += "],\"cwd\":";
  append_json_string(out, payload.cwd);
  out.push_back('}');
  return out;
}

std::string second_instance_line(std::string_view name, std::span<const std::string> args, std::string_view cwd) {
  std::string line(name);
  line += ", ";
  line += weft::single_instance::debug_form(args);
  line += ", ";
  line += cwd;
  line.push_back('\n');
  return line;
}

void on_second_instance(const weft::shell::AppHandle& app, std::vector<std::string> args, std::string cwd) {
  write_to_standard_output(second_instance_line(app->context().package.name, args, cwd));
  const SecondInstancePayload payload{std::move(args), std::move(cwd)};
  // With exceptions turned off, a parse failure yields a discarded value instead of throwing;
  // ordered_json keeps "args" before "cwd", as they were serialised.
  const auto json = nlohmann::ordered_json::parse(serialize_second_instance_payload(payload), nullptr, false);
  if (json.is_discarded()) weft::panic("the single-instance payload is not JSON");
  unwrap(app->emit("single-instance", json));
}

}  // namespace keyloft
