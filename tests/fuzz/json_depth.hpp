#pragma once
// The nesting depth of a JSON value (a scalar is 0, "[]" is 1), counted without recursion.

#include <cstddef>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace weft::fuzz {

template <class Json>
size_t json_depth(const Json& root) {
  size_t deepest = 0;
  std::vector<std::pair<const Json*, size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& element : *value) pending.emplace_back(&element, depth + 1);
  }
  return deepest;
}

}  // namespace weft::fuzz
