#include "fs_dialog/fs_path_scope.hpp"

#include <cerrno>

#include "fs_dialog/base_directories.hpp"

namespace weft::fs_dialog {
namespace {

namespace fs = std::filesystem;
using weft::patterns::GlobPattern;
using weft::patterns::kPathGlob;

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view path) {
  for (const auto& pattern : patterns) {
    if (pattern.matches(path)) return true;
  }
  return false;
}

}  // namespace

weft::Result<FsScopeEntry> FsScopeEntry::from_scope_value(const weft::access::ScopeValue& value) {
  if (value.is_string()) return FsScopeEntry{value.get<std::string>()};
  if (value.is_object()) {
    auto found = value.find("path");
    if (found == value.end()) return weft::fail("missing field `path`");
    if (!found->is_string()) return weft::fail("invalid type for field `path`, expected a string");
    return FsScopeEntry{found->get<std::string>()};
  }
  return weft::fail("expected a map with a `path` or a string");
}

weft::Result<void> FsPathScope::allow(std::string_view pattern) {
  auto compiled = GlobPattern::compile(pattern, kPathGlob);
  if (!compiled) return std::unexpected(compiled.error());
  std::lock_guard guard(lock_);
  allowed_.push_back(std::move(*compiled));
  return {};
}

weft::Result<void> FsPathScope::deny(std::string_view pattern) {
  auto compiled = GlobPattern::compile(pattern, kPathGlob);
  if (!compiled) return std::unexpected(compiled.error());
  std::lock_guard guard(lock_);
  denied_.push_back(std::move(*compiled));
  return {};
}

void FsPathScope::allow_file(const fs::path& path) {
  // An escaped path is always a valid pattern.
  (void)allow(weft::patterns::escape_glob(path.string()));
}

void FsPathScope::allow_folder(const fs::path& path, bool recursive) {
  const std::string escaped = weft::patterns::escape_glob(path.string());
  (void)allow(escaped);
  const bool ends_with_separator = !escaped.empty() && escaped.back() == '/';
  (void)allow(escaped + (ends_with_separator ? "" : "/") + (recursive ? "**" : "*"));
}

bool FsPathScope::is_denied(std::string_view path) const {
  std::lock_guard guard(lock_);
  return any_matches(denied_, path);
}

bool FsPathScope::is_allowed(std::string_view path) const {
  std::lock_guard guard(lock_);
  return any_matches(allowed_, path);
}

std::optional<std::string> expand_scope_path(std::string_view value, std::string_view identifier) {
  std::vector<std::string> components;
  size_t position = 0;
  while (true) {
    const size_t next = value.find('/', position);
    components.emplace_back(value.substr(position, next == std::string_view::npos ? std::string_view::npos : next - position));
    if (next == std::string_view::npos) break;
    position = next + 1;
  }
  if (components.front().starts_with('$')) {
    auto directory = scope_variable_directory(std::string_view(components.front()).substr(1));
    if (!directory) return std::nullopt;
    auto folder = base_directory_folder(*directory, identifier);
    if (!folder) return std::nullopt;
    std::string text = folder->string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // The folder is text, not a pattern: a "[x]" or "*" in its name must not widen the scope.
    components.front() = weft::patterns::escape_glob(text);
  }
  std::string expanded;
  bool first = true;
  for (const auto& component : components) {
    if (component == "..") continue;
    if (!first) expanded += '/';
    expanded += component;
    first = false;
  }
  return expanded;
}

bool scopes_admit(const FsPathScope& service_scope, const FsPathScope& call_scope, std::string_view judged) {
  if (call_scope.is_denied(judged) || service_scope.is_denied(judged)) return false;
  return service_scope.is_allowed(judged) || call_scope.is_allowed(judged);
}

weft::Result<CheckedPath> check_path(const FsPathScope& service_scope, const FsPathScope& call_scope,
                                        const fs::path& path, FinalLink final_link) {
  const std::string text = path.string();
  const auto forbidden = [&] { return weft::fail("forbidden path: " + text); };
  auto place = walk_path(text, final_link);
  if (!place && place.error() == ELOOP && final_link == FinalLink::Follow) {
    // Links at the end that never end lead nowhere: the path is judged where it lies, and the
    // command meets the system's error.
    place = walk_path(text, FinalLink::Keep);
    if (place) {
      place->link = false;
      place->missing_error = ELOOP;
    }
  }
  if (!place || !scopes_admit(service_scope, call_scope, place->path())) return forbidden();
  // A kept link is judged where it lies and where it leads: a command on the link itself must
  // not reach outside the scopes, nor name a link to a place they refuse. A link whose links
  // never end leads nowhere, and is judged where it lies.
  std::optional<Place> target;
  if (place->link) {
    auto followed = walk_path(text, FinalLink::Follow);
    if (!followed && followed.error() != ELOOP) return forbidden();
    if (followed && !scopes_admit(service_scope, call_scope, followed->path())) return forbidden();
    if (followed) target = std::move(*followed);
  }
  return CheckedPath{.shown = path, .place = std::move(*place), .target = std::move(target)};
}

}  // namespace weft::fs_dialog
