#pragma once
// A colour with alpha, as window options and window services give it.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::context {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// Reads a colour from one of four JSON forms, tried in this order:
//   a text of 3, 6 or 8 hexadecimal digits, with or without a leading "#" (3 digits: each digit
//   doubled; 3 or 6 digits: alpha 255);
//   a list of three numbers 0..255 (red, green, blue; alpha 255);
//   a list of four numbers 0..255 (red, green, blue, alpha);
//   a record with the keys "red", "green", "blue" and "alpha" (numbers 0..255).
// A text of another length, a text with a character that is not a hexadecimal digit, and any other
// value are refused, each with its own text.
Result<Color> read_color(const nlohmann::ordered_json& value);

}  // namespace weft::context
