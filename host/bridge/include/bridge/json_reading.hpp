#pragma once
// Reading JSON text that pages send: the JSON reader's error text on failure, and a limit on
// nesting so that a hostile body cannot exhaust the stack.

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::bridge {

// Arrays and objects may nest this deep; deeper text is refused before it is parsed.
inline constexpr size_t kJsonNestingLimit = 128;

keyloft::Result<nlohmann::json> parse_json(std::string_view text);

}  // namespace weft::bridge
