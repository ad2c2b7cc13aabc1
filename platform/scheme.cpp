#include "platform/scheme.hpp"

#include "base/text.hpp"

namespace weft::platform {

const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (keyloft::equal_ignoring_ascii_case(key, name)) return &value;
  return nullptr;
}

}  // namespace weft::platform
