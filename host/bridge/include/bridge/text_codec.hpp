#pragma once
// Small text conversions the bridge applies to what the web engine hands it.

#include <string>
#include <string_view>

#include "base/text.hpp"

namespace weft::bridge {

using weft::percent_decode;
using weft::utf8_lossy;

// Whether every byte is a visible ASCII character, a space or a tab: the header values that are
// plain text.
bool is_visible_ascii(std::string_view value);

}  // namespace weft::bridge
