/*
 * Turns raw scope values into opener entries and decides whether a call may open a URL or a path.
 * URL checks match the URL text directly against the compiled glob entries. Path checks expand
 * each path entry with the app's base folders, compile it as a path glob and match it against the
 * resolved path on disk. Deny entries are tested before allow entries.
 */
#include "opener/opener_scope.hpp"

#include <system_error>

#include "fs_dialog/fs_path_scope.hpp"

namespace weft::opener {

namespace {

using weft::patterns::GlobPattern;

std::string refusal(std::string_view what, std::string_view target, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open " + std::string(what) + " " + std::string(target);
  if (with) text += " with " + *with;
  return text;
}

// The path the scopes judge: a symbolic link's target, the canonical form of an existing path;
// none for a path that does not exist, as there is nothing to open.
std::optional<std::filesystem::path> path_to_check(const std::filesystem::path& path) {
  std::error_code error;
  // Only the link itself is read here; canonical then resolves any further links in the target.
  // Example: link "/a/l" pointing to "../b" becomes "/a/../b" and is checked as "/b".
  if (std::filesystem::is_symlink(path, error)) {
    auto target = std::filesystem::read_symlink(path, error);
    if (error) return std::nullopt;
    // A relative target is relative to the link's folder.
    if (target.is_relative()) target = path.parent_path() / target;
    auto canonical = std::filesystem::canonical(target, error);
    if (error) return std::nullopt;
    return canonical;
  }
  // canonical fails for a path that does not exist, and the caller treats that as a refusal.
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

}  // namespace

bool ProgramRule::admits(const std::optional<std::string>& with) const {
  switch (kind) {
    case Kind::Absent: return !with.has_value();
    case Kind::Any: return true;
    case Kind::None: return false;
    case Kind::Exactly: return with.has_value() && *with == program;
  }
  // Reached only for a value outside the four kinds; such a rule admits nothing.
  return false;
}

weft::Result<OpenerScopeEntry> OpenerScopeEntry::from_scope_value(const weft::access::ScopeValue& value) {
  if (!value.is_object()) return weft::fail("an opener scope entry is a map with `url` or `path`");
  OpenerScopeEntry entry;
  // An absent or null `app` leaves the rule Absent, which admits only calls without a program.
  if (auto app = value.find("app"); app != value.end() && !app->is_null()) {
    if (app->is_boolean()) entry.app.kind = app->get<bool>() ? ProgramRule::Kind::Any : ProgramRule::Kind::None;
    else if (app->is_string()) entry.app = {ProgramRule::Kind::Exactly, app->get<std::string>()};
    else return weft::fail("the `app` of an opener scope entry is a boolean or a text");
  }
  auto url = value.find("url");
  auto path = value.find("path");
  // `url` is tried first, so a map with both texts becomes a URL entry and its path is ignored. A
  // non-text `url` lets a text `path` decide.
  if (url != value.end() && url->is_string()) {
    auto pattern = GlobPattern::compile(url->get<std::string>());
    // A URL pattern that does not compile makes the whole entry fail with the pattern's error.
    if (!pattern) return std::unexpected(pattern.error());
    entry.url = std::move(*pattern);
    return entry;
  }
  if (path != value.end() && path->is_string()) {
    entry.path = path->get<std::string>();
    return entry;
  }
  return weft::fail("an opener scope entry is a map with `url` or `path`");
}

void merge_scope(OpenerScope& into, const OpenerScope& more) {
  into.allow.insert(into.allow.end(), more.allow.begin(), more.allow.end());
  into.deny.insert(into.deny.end(), more.deny.begin(), more.deny.end());
}

weft::Result<void> check_open_url(const OpenerScope& scope, std::string_view url,
                                     const std::optional<std::string>& with) {
  // One test serves both lists: an entry counts only if it is a URL entry, its pattern matches the
  // whole URL text and its program rule admits `with`.
  auto admits = [&](const std::shared_ptr<const OpenerScopeEntry>& entry) {
    return entry->url && entry->url->matches(url) && entry->app.admits(with);
  };
  for (const auto& entry : scope.deny) {
    if (admits(entry)) return weft::fail(refusal("url", url, with));
  }
  for (const auto& entry : scope.allow) {
    if (admits(entry)) return {};
  }
  return weft::fail(refusal("url", url, with));
}

weft::Result<void> check_open_path(const OpenerScope& scope, const std::string& path,
                                      const std::optional<std::string>& with, std::string_view identifier) {
  std::vector<GlobPattern> allowed;
  std::vector<GlobPattern> denied;
  // Path patterns are rebuilt on every call because expansion depends on the call's identifier.
  // Entries without a path are skipped.
  for (auto [entries, patterns] : {std::pair{&scope.allow, &allowed}, std::pair{&scope.deny, &denied}}) {
    for (const auto& entry : *entries) {
      if (!entry->path) continue;
      // The file scopes' rule: a leading variable becomes its folder (an unknown one leaves the
      // entry without a path), ".." components are dropped.
      auto value = fs_dialog::expand_scope_path(*entry->path, identifier);
      if (!value) continue;
      auto pattern = GlobPattern::compile(*value, weft::patterns::kPathGlob);
      // A single path entry that fails to compile fails the whole check, even when other entries
      // would admit the path.
      if (!pattern) return std::unexpected(pattern.error());
      patterns->push_back(std::move(*pattern));
    }
  }
  auto checked = path_to_check(path);
  if (!checked) return weft::fail(refusal("path", path, with));
  const std::string candidate = checked->string();
  auto matches = [&](const GlobPattern& pattern) { return pattern.matches(candidate); };
  const bool passes = std::none_of(denied.begin(), denied.end(), matches) &&
                      std::any_of(allowed.begin(), allowed.end(), matches);
  // The program rule is checked across all allow entries, URL entries included, independent of
  // which path pattern matched.
  const bool program_admitted = std::any_of(scope.allow.begin(), scope.allow.end(),
                                            [&](const auto& entry) { return entry->app.admits(with); });
  if (passes && program_admitted) return {};
  return weft::fail(refusal("path", path, with));
}

}  // namespace weft::opener
