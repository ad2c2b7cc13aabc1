/*
 * Decides whether a command may run for a caller, given its window label, webview label and
 * origin, and turns the access table's command and global scopes into typed values that it caches.
 * Every public method takes the same lock, so decisions and cache updates never interleave. decide
 * checks the denied grants before the allowed ones, and one OriginMatcher per call lets both
 * passes share pattern results.
 */
#include "access/access_authority.hpp"

#include <array>

namespace weft::access {
namespace {

// Matches grant contexts against one caller's origin, testing each distinct URL pattern once
// per decision (a command's grants repeat the same few patterns).
class OriginMatcher {
 public:
  explicit OriginMatcher(const CallerOrigin& origin) : origin_(origin) {}

  // A local grant matches only a local caller, and a remote grant never matches a local caller or
  // one whose URL did not parse. Results are remembered by pattern pointer, so grants sharing one
  // pattern object cost one test; past eight distinct patterns, further ones are tested each time
  // without being stored.
  bool matches(const GrantContext& context) {
    if (context.is_local()) return origin_.is_local();
    if (origin_.is_local() || !origin_.components()) return false;
    const patterns::UrlPattern* pattern = context.remote.get();
    for (size_t k = 0; k < known_; ++k)
      if (tested_[k].first == pattern) return tested_[k].second;
    const bool result = pattern->test(*origin_.components());
    if (known_ < tested_.size()) tested_[known_++] = {pattern, result};
    return result;
  }

 private:
  const CallerOrigin& origin_;
  std::array<std::pair<const patterns::UrlPattern*, bool>, 8> tested_{};
  size_t known_ = 0;
};

bool any_matches(const std::vector<std::shared_ptr<const patterns::GlobPattern>>& globs, std::string_view label) {
  for (const auto& glob : globs)
    if (glob->matches(label)) return true;
  return false;
}

std::unexpected<Error> refusal(std::string_view command) {
  return fail("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace

CallerOrigin CallerOrigin::remote(std::string_view url) {
  CallerOrigin origin;
  origin.local_ = false;
  origin.url_ = std::string(url);
  // If the URL does not parse, the components stay empty, and OriginMatcher then matches this
  // origin against no remote grant.
  if (auto parsed = patterns::parse_url(url)) origin.components_ = patterns::url_components(*parsed);
  return origin;
}

AccessAuthority::AccessAuthority(ManifestMap manifests, AccessTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {}

Result<std::vector<CommandGrant>> AccessAuthority::decide(std::string_view command, std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const CallerOrigin& origin) const {
  std::lock_guard guard(lock_);
  OriginMatcher origin_matches(origin);
  // A matching denial refuses the command whatever the labels are, even when an allowed grant
  // would also match.
  if (auto denied = table_.denied_commands.find(command); denied != table_.denied_commands.end()) {
    for (const auto& grant : denied->second)
      if (origin_matches.matches(grant.context)) return refusal(command);
  }
  auto allowed = table_.allowed_commands.find(command);
  if (allowed == table_.allowed_commands.end()) return refusal(command);
  std::vector<CommandGrant> kept;
  for (const auto& grant : allowed->second) {
    if (!origin_matches.matches(grant.context)) continue;
    // A grant is kept when its origin matches and either its webview or its window patterns match
    // the labels; the caller gets every such grant, not just the first.
    if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label))
      kept.push_back(grant);
  }
  if (kept.empty()) return refusal(command);
  return kept;
}

bool AccessAuthority::has_app_manifest() const {
  std::lock_guard guard(lock_);
  return manifests_.contains(kAppManifestKey);
}

Result<AccessAuthority::Converted> AccessAuthority::cached_command_scope(uint64_t id, std::type_index type,
                                                                         Converter convert) const {
  std::lock_guard guard(lock_);
  const auto key = std::pair{id, type};
  if (auto it = command_scope_cache_.find(key); it != command_scope_cache_.end()) return it->second;
  auto scope = table_.command_scopes.find(id);
  // A command with no scope entry gets the empty scope converted. A failed conversion is returned
  // but not cached, so the next call converts again, and convert runs while the lock is held.
  auto converted = convert(scope == table_.command_scopes.end() ? empty_scope_ : scope->second);
  if (!converted) return converted;
  command_scope_cache_.emplace(key, *converted);
  return converted;
}

Result<AccessAuthority::Converted> AccessAuthority::cached_global_scope(std::string_view service, std::type_index type,
                                                                        Converter convert) const {
  std::lock_guard guard(lock_);
  const auto key = std::pair{std::string(service), type};
  if (auto it = global_scope_cache_.find(key); it != global_scope_cache_.end()) return it->second;
  auto scope = table_.global_scopes.find(service);
  auto converted = convert(scope == table_.global_scopes.end() ? empty_scope_ : scope->second);
  if (!converted) return converted;
  global_scope_cache_.emplace(key, *converted);
  return converted;
}

}  // namespace weft::access
