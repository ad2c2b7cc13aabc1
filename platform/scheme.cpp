#include "platform/scheme.hpp"

#include "base/text.hpp"

namespace weft::platform {

const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (keyloft::equal_ignoring_ascii_case(key, name)) return &value;
  return nullptr;
}

std::string SchemeRequest::take_body() {
  if (!body_reader) return {};
  BodyReader reader = std::move(body_reader);
  body_reader = nullptr;
  return reader();
}

void SchemeRequest::set_body(std::string bytes) {
  body_reader = [bytes = std::move(bytes)]() mutable { return std::move(bytes); };
}

}  // namespace weft::platform
