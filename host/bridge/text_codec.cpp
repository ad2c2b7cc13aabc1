/*
 * Tells whether a header value is printable ASCII text, with tabs allowed.
 */
#include "bridge/text_codec.hpp"

#include <cstdint>

namespace weft::bridge {

bool is_visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  return true;
}

}  // namespace weft::bridge
