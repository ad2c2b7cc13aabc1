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
#include "fs_dialog/fs_place.hpp"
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

// Whether the scopes admit a path in the form they judge (a place's path(): the real path of
// the folder that holds the entry, joined with the entry's name): denied by neither scope, and
// allowed by the service's own scope or the call's.
bool scopes_admit(const FsPathScope& service_scope, const FsPathScope& call_scope, std::string_view judged);

// Walks `path` (see walk_path) and judges where it leads: with FinalLink::Follow, the place a
// link at the end leads to (a link's target instead of the link); with FinalLink::Keep, the link
// itself and, for a link, also where it leads. Fails with "forbidden path: " + `path` when the
// scopes refuse it or the walk fails (a link that cannot be read, too many links). Answers the
// place held open, which is where the command acts.
weft::Result<CheckedPath> check_path(const FsPathScope& service_scope, const FsPathScope& call_scope,
                                        const std::filesystem::path& path, FinalLink final_link);

}  // namespace weft::fs_dialog
