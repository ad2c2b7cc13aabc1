#pragma once
// The error type every fallible function of the shell (and of the program on it) returns inside std::expected.

#include <expected>
#include <string>
#include <utility>

namespace weft {

// An error is the text a caller shows or passes on (to a page, to a fatal report).
struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }

}  // namespace weft
