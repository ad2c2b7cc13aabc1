#pragma once
// The opener's scope entries and the decisions on "open_url" and "open_path": which URL texts
// and paths a call may open, and with which program.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_authority.hpp"
#include "access/scope_value.hpp"
#include "base/error.hpp"
#include "patterns/glob_pattern.hpp"

namespace weft::opener {

// Which program choice (`with`) an entry admits.
struct ProgramRule {
  enum class Kind { Absent, Any, None, Exactly };
  Kind kind = Kind::Absent;
  std::string program;  // Exactly: the one program admitted

  // Absent: only a call without `with`; Any: every call; None: no call; Exactly: only that program.
  bool admits(const std::optional<std::string>& with) const;
};

// One entry: a glob pattern over the whole URL text, or a path value as the scope gives it
// (possibly starting with a base-folder variable, "$APPDATA/**"), expanded when a path is judged.
struct OpenerScopeEntry {
  std::optional<weft::patterns::GlobPattern> url;
  std::optional<std::string> path;
  ProgramRule app;

  // Reads a map with a text `url` or a text `path`, and an optional `app` (boolean or text).
  static weft::Result<OpenerScopeEntry> from_scope_value(const weft::access::ScopeValue& value);
};

using OpenerScope = weft::access::ScopeLists<OpenerScopeEntry>;

// Appends the second lists to the first.
void merge_scope(OpenerScope& into, const OpenerScope& more);

// Admits the URL when no deny entry and some allow entry admit it, or fails with
// "Not allowed to open url " + url (+ " with " + program).
weft::Result<void> check_open_url(const OpenerScope& scope, std::string_view url,
                                     const std::optional<std::string>& with);

// Admits the path when its checked form (a link's target, or the canonical form of an existing
// path) matches no deny path and some allow path, and some allow entry admits `with`; or fails
// with "Not allowed to open path " + path (+ " with " + program), also for a path that does not
// exist. Path values are expanded with the base folders of the application `identifier`; one
// that is not a valid glob pattern fails with the pattern's fault.
weft::Result<void> check_open_path(const OpenerScope& scope, const std::string& path,
                                      const std::optional<std::string>& with, std::string_view identifier);

}  // namespace weft::opener
