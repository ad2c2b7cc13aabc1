#include "shell/command_invocation.hpp"

#include "base/text.hpp"

namespace weft::shell {

// Scans linearly, so with duplicate headers the first wins; the pointer is valid while headers is
// unchanged.
const std::string* CommandInvocation::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (weft::equal_ignoring_ascii_case(key, name)) return &value;
  return nullptr;
}

}  // namespace weft::shell
