#pragma once
// ScopeValue: the structured value of scopes (null, boolean, number, text, list, or map from
// text ordered by key). A JSON value with key-ordered maps is exactly that, so it is one.

#include <nlohmann/json.hpp>

namespace weft::access {

using ScopeValue = nlohmann::json;

}  // namespace weft::access
