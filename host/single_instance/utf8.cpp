/*
 * Decodes one UTF-8 sequence at a time under the well-formed rules, giving the replacement
 * character and a byte count to skip for bad input, and encodes a code point back into one to four
 * bytes.
 */
#include "single_instance/utf8.hpp"

namespace weft::single_instance {

// `position` must be below text.size(), since the lead byte is read unchecked.
Utf8Step decode_utf8_step(std::string_view text, size_t position) {
  const auto byte_at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte_at(position);
  if (lead < 0x80) return {lead, 1, true};

  // The well-formed sequences: the lead byte fixes how many continuation bytes follow and the
  // range of the first one (which rules out overlong forms, surrogates and values past U+10FFFF).
  size_t continuations = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }

  size_t length = 1;
  for (size_t i = 0; i < continuations; ++i) {
    // A truncated sequence returns the lead and the continuations accepted so far, so "E2 82" at
    // the end gives length 2.
    if (position + length >= text.size()) return {kReplacementCharacter, length, false};
    const unsigned char next = byte_at(position + length);
    // A rejected byte is not counted, so the caller examines it again; E0 80 gives length 1, since
    // E0 needs A0 to BF.
    if (next < low || next > high) return {kReplacementCharacter, length, false};
    code_point = (code_point << 6) | (next & 0x3F);
    ++length;
    // Only the first continuation's range depends on the lead.
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, length, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9: 0xE9 >> 6 = 3 gives C3, and 0xE9 & 0x3F = 0x29 gives A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace weft::single_instance
