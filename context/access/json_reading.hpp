#pragma once
// Checked reading of JSON members: every type fault becomes an Error naming the member, so no
// JSON exception is ever thrown.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::access::detail {

template <class Json>
Result<std::vector<std::string>> read_texts(const Json& value, const std::string& what) {
  if (!value.is_array()) return fail(what + ": expected a list of texts");
  std::vector<std::string> texts;
  for (const auto& item : value) {
    if (!item.is_string()) return fail(what + ": expected a list of texts");
    texts.push_back(item.template get<std::string>());
  }
  return texts;
}

template <class Json>
Result<std::vector<std::string>> read_optional_texts(const Json& object, const char* key, const std::string& what) {
  auto it = object.find(key);
  if (it == object.end()) return std::vector<std::string>{};
  return read_texts(*it, what + "." + key);
}

template <class Json>
Result<std::string> read_text(const Json& object, const char* key, const std::string& what) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fail(what + "." + key + ": expected a text");
  return it->template get<std::string>();
}

}  // namespace weft::access::detail
