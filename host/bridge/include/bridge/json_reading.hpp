#pragma once
// Reading JSON text that pages send: the JSON reader's error text on failure, and a limit on
// nesting so that a hostile body cannot exhaust the stack.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::bridge {

// Arrays and objects may nest this deep; deeper text is refused before it is parsed.
inline constexpr size_t kJsonNestingLimit = 128;

weft::Result<nlohmann::json> parse_json(std::string_view text);
// The same for a text held in pieces, read in order as one text (a large request body).
weft::Result<nlohmann::json> parse_json(const std::vector<std::vector<uint8_t>>& pieces);

inline std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace weft::bridge
