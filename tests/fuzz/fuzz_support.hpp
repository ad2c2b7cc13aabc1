#pragma once
// What every fuzz target shares: splitting one input into the pieces a reader takes, and a check
// that stops the run (and so keeps the input) when a property of the readers does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace weft::fuzz {

inline std::string_view input_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first line feed, and the rest after it (empty when there is none).
inline std::pair<std::string_view, std::string_view> split_line(std::string_view text) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

// A property that failed: named on standard error, then the run aborts so that libFuzzer keeps
// the input as a crash.
[[noreturn]] inline void property_failed(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property failed: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void require(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) property_failed(what, detail);
}

}  // namespace weft::fuzz
