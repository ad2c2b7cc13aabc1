#pragma once
// FsPathScope: allow and deny glob patterns over whole paths, behind a lock. The file-system
// service keeps one for the whole run (it only grows: files picked in dialogs, dropped files);
// each call also builds a short-lived one from the scopes of its grants.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "access/scope_value.hpp"
#include "base/error.hpp"
#include "patterns/glob_pattern.hpp"

namespace weft::fs_dialog {

// One entry of an "fs" scope: a `path` value, possibly starting with a variable ("$APPDATA/*").
struct FsScopeEntry {
  std::string path;
  // Reads a map with a text `path`, or a bare text.
  static weft::Result<FsScopeEntry> from_scope_value(const weft::access::ScopeValue& value);
};

class FsPathScope {
 public:
  FsPathScope() = default;
  FsPathScope(const FsPathScope&) = delete;
  FsPathScope& operator=(const FsPathScope&) = delete;

  // Adds a glob pattern; fails for text that is not a valid path glob.
  weft::Result<void> allow(std::string_view pattern);
  weft::Result<void> deny(std::string_view pattern);

  // The path itself, every glob character escaped.
  void allow_file(const std::filesystem::path& path);
  // The folder itself and the files directly inside it ("*"), or everything below ("**").
  void allow_folder(const std::filesystem::path& path, bool recursive);

  bool is_denied(std::string_view path) const;
  bool is_allowed(std::string_view path) const;

 private:
  mutable std::mutex lock_;
  std::vector<weft::patterns::GlobPattern> allowed_;
  std::vector<weft::patterns::GlobPattern> denied_;
};

// A scope value with its leading variable replaced by the folder it names and ".." components
// dropped; none when the variable names no known folder.
std::optional<std::string> expand_scope_path(std::string_view value, std::string_view identifier);

// The path the scopes judge: a symbolic link's target instead of the link, in canonical form;
// for a path that does not exist, its existing part canonical and the rest as given. Fails for a
// link that cannot be read.
weft::Result<std::filesystem::path> path_to_check(std::filesystem::path path);

// Whether the scopes admit a path in the form they judge (see path_to_check): denied by neither
// scope, and allowed by the service's own scope or the call's.
bool scopes_admit(const FsPathScope& service_scope, const FsPathScope& call_scope, std::string_view judged);

// Whether the scopes admit `path`; fails with "forbidden path: " + `path`. Answers the path as it
// was judged (links resolved, canonical), which is the one to open.
weft::Result<std::filesystem::path> check_path(const FsPathScope& service_scope, const FsPathScope& call_scope,
                                                  const std::filesystem::path& path);

}  // namespace weft::fs_dialog
