#include "fs_dialog/fs_path_scope.hpp"

#include <system_error>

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

weft::Result<fs::path> path_to_check(fs::path path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (!error && fs::is_symlink(status)) {
    auto target = fs::read_symlink(path, error);
    if (error) return weft::fail("forbidden path: " + path.string());
    if (target.is_relative()) target = path.parent_path() / target;
    path = target;
  }
  // The canonical form, also for a path that does not exist yet: its existing folders are
  // resolved, so that neither ".." components of a link target nor a linked folder on the way
  // lead the patterns past the scope.
  auto canonical = fs::weakly_canonical(path, error);
  if (error) return path.lexically_normal();
  return canonical;
}

bool scopes_admit(const FsPathScope& service_scope, const FsPathScope& call_scope, std::string_view judged) {
  if (call_scope.is_denied(judged) || service_scope.is_denied(judged)) return false;
  return service_scope.is_allowed(judged) || call_scope.is_allowed(judged);
}

weft::Result<fs::path> check_path(const FsPathScope& service_scope, const FsPathScope& call_scope, const fs::path& path) {
  auto checked = path_to_check(path);
  if (!checked) return std::unexpected(checked.error());
  if (!scopes_admit(service_scope, call_scope, checked->string())) return weft::fail("forbidden path: " + path.string());
  return checked;
}

}  // namespace weft::fs_dialog
