#pragma once
// Text helpers shared across the program: percent-decoding, UTF-8 repair, ASCII case.

#include <string>
#include <string_view>

namespace weft {

// Each "%" followed by two hexadecimal digits becomes that byte; everything else stays as it is.
std::string percent_decode(std::string_view text);

// The text as UTF-8, each maximal ill-formed byte sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Equality with ASCII letters compared without regard to case (header names and the like).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// An operating-system error as pages see it: its message, " (os error ", its number and ")".
std::string os_error_text(int code);

}  // namespace weft
