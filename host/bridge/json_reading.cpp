#include "bridge/json_reading.hpp"

#include <string>

namespace weft::bridge {

namespace {

// The deepest nesting of arrays and objects outside strings, stopping once it passes the limit.
bool nests_too_deep(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonNestingLimit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The reader's message without its "[json.exception.<kind>.<id>] " prefix.
std::string reader_message(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    const size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

keyloft::Result<nlohmann::json> parse_json(std::string_view text) {
  if (nests_too_deep(text)) return keyloft::fail("recursion limit exceeded");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return keyloft::fail(reader_message(e));
  }
}

}  // namespace weft::bridge
