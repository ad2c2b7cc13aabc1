#pragma once
// The resolved grants: for each command the grants that allow it, the denied commands, the
// scopes some grants carry by number, and one global scope per service.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/scope_value.hpp"
#include "base/error.hpp"
#include "patterns/glob_pattern.hpp"
#include "patterns/url_pattern.hpp"

namespace weft::access {

struct GrantScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

// Local: pages the program serves itself; remote: pages whose URL matches the pattern. Copies
// share the compiled pattern, which also keeps its source text.
struct GrantContext {
  std::shared_ptr<const patterns::UrlPattern> remote;  // null for the local context

  bool is_local() const { return remote == nullptr; }
};

struct CommandGrant {
  std::optional<uint64_t> scope_id;
  std::vector<std::shared_ptr<const patterns::GlobPattern>> window_patterns;
  std::vector<std::shared_ptr<const patterns::GlobPattern>> webview_patterns;
  GrantContext context;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct AccessTable {
  GrantMap allowed_commands;
  GrantMap denied_commands;
  std::map<uint64_t, GrantScope> command_scopes;
  std::map<std::string, GrantScope, std::less<>> global_scopes;
};

// Builds the table from its document (the form compiled into the program), compiling every
// window and web-view pattern as a glob and every remote pattern as a URL pattern; one compiled
// pattern serves all grants with the same text. A pattern that does not compile fails the build.
Result<AccessTable> read_access_table(const nlohmann::json& document);

}  // namespace weft::access
