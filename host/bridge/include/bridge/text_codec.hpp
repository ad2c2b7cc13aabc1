#pragma once
// Small text conversions the bridge applies to what the web engine hands it.

#include <string>
#include <string_view>

namespace weft::bridge {

// Each "%" followed by two hexadecimal digits becomes that byte; everything else stays as it is.
std::string percent_decode(std::string_view text);

// The text as UTF-8, each maximal ill-formed byte sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether every byte is a visible ASCII character, a space or a tab: the header values that are
// plain text.
bool is_visible_ascii(std::string_view value);

}  // namespace weft::bridge
