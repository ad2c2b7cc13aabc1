#pragma once
// What a second launch hands to the first copy: the guard names, the message tag and the text
// that carries the working directory and the arguments. The same on every platform.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace weft::single_instance {

// The tag of a hand-over message; messages with any other tag are answered and ignored.
inline constexpr uint64_t kHandOverDataTag = 1542;

// The longest message a first copy takes, in bytes: eight times a working directory and a
// program path both of the longest length the system allows for a path (4,096 bytes), so far
// above what a real launch sends (a few hundred bytes), and small enough that relaying even a
// text of nothing but "|" (one empty argument per byte) keeps the first copy's main thread and
// memory within bounds (bench/single_instance).
inline constexpr size_t kLongestHandOverText = 64 * 1024;

// The names of the guard objects, formed from the application identifier.
struct GuardNames {
  std::string window_class;  // identifier + "-sic"
  std::string window_title;  // identifier + "-siw"
  std::string mutex;         // identifier + "-sim"
};
GuardNames guard_names(std::string_view identifier);

// The hand-over text: the working directory (empty when it could not be read), "|", the
// arguments joined by "|" with nothing escaped, and a NUL byte, which the text includes.
std::string make_handover_text(std::string_view working_directory, std::span<const std::string> arguments);

// What the first copy makes of the bytes it received.
struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const HandOver&, const HandOver&) = default;
};

// Takes the bytes up to the first NUL (all of them when there is none), decodes them as UTF-8
// with U+FFFD for what is ill-formed and splits them at every "|": the first piece is the
// working directory, every further one an argument (empty ones kept). A text without "|" is all
// working directory, with no arguments.
HandOver read_handover_text(std::string_view bytes);

}  // namespace weft::single_instance
