#pragma once
// Reading UTF-8 one code point at a time, with invalid sequences replaced by U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace weft::single_instance {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One step of decoding: the code point that starts at a position and how many bytes it takes.
// An ill-formed sequence yields U+FFFD for its maximal subpart (the longest prefix that could
// still have begun a well-formed sequence, at least one byte), so that one broken character
// costs one replacement and a stray byte never swallows the character after it.
struct Utf8Step {
  char32_t code_point = 0;
  size_t length = 0;
  bool valid = false;
};
Utf8Step decode_utf8_step(std::string_view text, size_t position);


// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace weft::single_instance
