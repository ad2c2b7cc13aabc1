/*
 * Turns the compiled access table document into an AccessTable. read_access_table checks the
 * top-level map, reads the "allowed" and "denied" command grants through read_grants, then the
 * numbered "commandScopes" and per-service "globalScopes" through read_scope. One PatternCache
 * lives for the whole read, so a window, web-view or remote pattern text used by many grants, in
 * either map, is compiled once and shared. Every reader stops at the first error and returns it,
 * with a message naming the section and command path, and no partial table is returned.
 */
#include "access/access_table.hpp"

#include "json_reading.hpp"

namespace weft::access {
namespace {

using Json = nlohmann::json;

// Compiles each distinct pattern text once; the grants share the compiled patterns.
class PatternCache {
 public:
  // Returns the stored pattern when this text was seen before. A text that fails to compile is not
  // stored, so each later request for it compiles and fails again.
  Result<std::shared_ptr<const patterns::GlobPattern>> glob(const std::string& text) {
    if (auto it = globs_.find(text); it != globs_.end()) return it->second;
    auto compiled = patterns::GlobPattern::compile(text);
    if (!compiled) return std::unexpected(compiled.error());
    auto shared = std::make_shared<const patterns::GlobPattern>(std::move(*compiled));
    globs_.emplace(text, shared);
    return shared;
  }
  // Same lookup-then-compile path as glob, but in a separate map, so one text can be held once as
  // a glob and once as a URL pattern.
  Result<std::shared_ptr<const patterns::UrlPattern>> url(const std::string& text) {
    if (auto it = urls_.find(text); it != urls_.end()) return it->second;
    auto compiled = patterns::UrlPattern::compile(text);
    if (!compiled) return std::unexpected(compiled.error());
    auto shared = std::make_shared<const patterns::UrlPattern>(std::move(*compiled));
    urls_.emplace(text, shared);
    return shared;
  }

 private:
  std::map<std::string, std::shared_ptr<const patterns::GlobPattern>> globs_;
  std::map<std::string, std::shared_ptr<const patterns::UrlPattern>> urls_;
};

// A missing key yields an empty list. A compile failure is reported with `what` (the command path)
// put before the pattern's own message.
Result<std::vector<std::shared_ptr<const patterns::GlobPattern>>> read_globs(const Json& grant, const char* key,
                                                                             const std::string& what, PatternCache& cache) {
  auto texts = detail::read_optional_texts(grant, key, what);
  if (!texts) return std::unexpected(texts.error());
  std::vector<std::shared_ptr<const patterns::GlobPattern>> globs;
  for (const auto& text : *texts) {
    auto glob = cache.glob(text);
    if (!glob) return fail(what + ": " + glob.error().message);
    globs.push_back(std::move(*glob));
  }
  return globs;
}

// An absent section is not an error and yields an empty map, so a table with only denied commands,
// or with neither, still reads.
Result<GrantMap> read_grants(const Json& document, const char* key, PatternCache& cache) {
  GrantMap map;
  auto section = document.find(key);
  if (section == document.end()) return map;
  if (!section->is_object()) return fail(std::string("access table.") + key + ": expected a map");
  for (const auto& [command, list] : section->items()) {
    const std::string what = std::string("access table.") + key + " \"" + command + "\"";
    if (!list.is_array()) return fail(what + ": expected a list of grants");
    std::vector<CommandGrant> grants;
    grants.reserve(list.size());
    for (const auto& entry : list) {
      if (!entry.is_object()) return fail(what + ": expected a list of grants");
      CommandGrant grant;
      // A grant without "scope" keeps scope_id empty. Only non-negative integers pass, so 3 is
      // accepted while -1 or 2.5 fail.
      if (auto scope = entry.find("scope"); scope != entry.end()) {
        if (!scope->is_number_unsigned()) return fail(what + ".scope: expected a scope number");
        grant.scope_id = scope->get<uint64_t>();
      }
      auto windows = read_globs(entry, "windows", what, cache);
      if (!windows) return std::unexpected(windows.error());
      auto webviews = read_globs(entry, "webviews", what, cache);
      if (!webviews) return std::unexpected(webviews.error());
      grant.window_patterns = std::move(*windows);
      grant.webview_patterns = std::move(*webviews);
      // No "remote" key leaves context.remote null, which makes the grant a local one.
      if (auto remote = entry.find("remote"); remote != entry.end()) {
        if (!remote->is_string()) return fail(what + ".remote: expected a URL pattern");
        auto pattern = cache.url(remote->get<std::string>());
        if (!pattern) return fail(what + ": " + pattern.error().message);
        grant.context.remote = std::move(*pattern);
      }
      grants.push_back(std::move(grant));
    }
    map.insert_or_assign(command, std::move(grants));
  }
  return map;
}

Result<GrantScope> read_scope(const Json& value, const std::string& what) {
  if (!value.is_object()) return fail(what + ": expected a map");
  GrantScope scope;
  // Handles allow and deny with one loop body by pairing each key with the list it fills. Either
  // key may be absent, leaving that list empty, and other keys are ignored.
  for (auto [key, list] : {std::pair{"allow", &scope.allow}, std::pair{"deny", &scope.deny}}) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    if (!it->is_array()) return fail(what + "." + key + ": expected a list");
    for (const auto& item : *it) list->push_back(item);
  }
  return scope;
}

}  // namespace

Result<AccessTable> read_access_table(const Json& document) {
  if (!document.is_object()) return fail("access table: expected a map");
  PatternCache cache;
  AccessTable table;
  auto allowed = read_grants(document, "allowed", cache);
  if (!allowed) return std::unexpected(allowed.error());
  table.allowed_commands = std::move(*allowed);
  auto denied = read_grants(document, "denied", cache);
  if (!denied) return std::unexpected(denied.error());
  table.denied_commands = std::move(*denied);

  if (auto scopes = document.find("commandScopes"); scopes != document.end()) {
    if (!scopes->is_object()) return fail("access table.commandScopes: expected a map");
    for (const auto& [id_text, value] : scopes->items()) {
      // Parses the key as decimal by hand. At most 19 digits are allowed, so the largest accepted
      // text, 9999999999999999999, stays below 2^64 and cannot overflow. The running value is
      // meaningless once a non-digit appears, but digits is then false and the key is rejected.
      // For example, "42" gives 4 then 42. "007" and "7" both give 7, so the later of the two
      // replaces the earlier through insert_or_assign.
      uint64_t id = 0;
      bool digits = !id_text.empty() && id_text.size() <= 19;
      for (char c : id_text) {
        digits = digits && c >= '0' && c <= '9';
        id = id * 10 + static_cast<uint64_t>(c - '0');
      }
      if (!digits) return fail("access table.commandScopes: \"" + id_text + "\" is not a scope number");
      auto scope = read_scope(value, "access table.commandScopes." + id_text);
      if (!scope) return std::unexpected(scope.error());
      table.command_scopes.insert_or_assign(id, std::move(*scope));
    }
  }
  // Global scopes are keyed by service name exactly as written, with no number check.
  if (auto scopes = document.find("globalScopes"); scopes != document.end()) {
    if (!scopes->is_object()) return fail("access table.globalScopes: expected a map");
    for (const auto& [service, value] : scopes->items()) {
      auto scope = read_scope(value, "access table.globalScopes." + service);
      if (!scope) return std::unexpected(scope.error());
      table.global_scopes.insert_or_assign(service, std::move(*scope));
    }
  }
  return table;
}

}  // namespace weft::access
