#pragma once
// Decoding UTF-8 one code point at a time. A byte that does not start a well-formed sequence
// decodes on its own to a value outside Unicode, so that every text decodes and two texts decode
// alike exactly when their bytes are alike.

#include <cstddef>
#include <string_view>

namespace weft::patterns::detail {

inline constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes the code point at `index` and advances `index` past it.
inline char32_t next_code_point(std::string_view text, size_t& index) {
  const auto lead = static_cast<unsigned char>(text[index]);
  if (lead < 0x80) {
    ++index;
    return lead;
  }
  size_t length = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  }
  if (length == 0 || index + length > text.size()) {
    ++index;
    return kInvalidByteBase + lead;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[index + k]);
    if ((next & 0xC0) != 0x80) {
      ++index;
      return kInvalidByteBase + lead;
    }
    value = (value << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 2 && value < 0x80) || (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++index;
    return kInvalidByteBase + lead;
  }
  index += length;
  return value;
}

}  // namespace weft::patterns::detail
