#pragma once
// Path texts taken apart and put together the way a platform does it. The rules of both path
// styles are plain functions of their text, so that either can be used (and tested) anywhere;
// the path service uses the style of the machine it runs on.
//
// Windows style: "\" is the separator and "/" is read as one too (except after a verbatim
// prefix "\\?\"), a path may start with a drive ("C:") or share ("\\server\share") prefix, and
// a path is absolute only with a prefix and a root. POSIX style: "/" is the only separator and a
// path is absolute when it starts with it.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace weft::app_path {

enum class PathStyle { posix, windows };

// The style of this machine.
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;

// The separator written between components, and the delimiter of path lists.
char path_separator(PathStyle style);
char path_delimiter(PathStyle style);

// Whether the path has a root (and, in Windows style, a drive or share prefix as well).
bool is_absolute(PathStyle style, std::string_view path);

// Appends `next` to `base` the way the platform pushes a path onto another: an absolute `next`
// (or, in Windows style, one with a prefix) replaces `base`; a rooted `next` without a prefix keeps
// only the prefix of `base`; otherwise `next` follows `base` with one separator in between.
std::string push_path(PathStyle style, std::string_view base, std::string_view next);

// Resolves "." and ".." without making the path absolute: a prefix is kept, a root gives one
// separator, "." is dropped, ".." removes the last component (nothing when there is none).
// The text is then simplified.
std::string normalize_components(PathStyle style, std::string_view path);

// The path service's normalize: normalize_components, with "." and ".." kept when they are the
// whole path, and a trailing separator of the input kept on a non-empty result.
std::string normalize_path(PathStyle style, std::string_view path);

// The texts joined with one separator between them and normalised; "." when that is empty.
std::string join_paths(PathStyle style, const std::vector<std::string>& paths);

// `current` with each text pushed in turn, normalised and simplified.
std::string resolve_paths(PathStyle style, std::string_view current, const std::vector<std::string>& paths);

// The path without its last component; "path does not have a parent" when it has none.
weft::Result<std::string> parent_path(PathStyle style, std::string_view path);

// The text after the last "." of the last component; "path does not have an extension" when the
// component has no ".", its only "." is its first character, or there is no last component.
weft::Result<std::string> extension_of(PathStyle style, std::string_view path);

// The last component, with `ext` cut from its end when it ends so; "path does not have a
// basename" when the last component is ".." or there is none.
weft::Result<std::string> file_name_of(PathStyle style, std::string_view path, std::string_view ext = {});

// `path` rebuilt so that it stays below a folder when appended to it: a root becomes "_root_",
// ".." becomes "_up_", a prefix and "." are dropped, other components are kept.
std::string contained_relative_path(PathStyle style, std::string_view path);

// Removes a verbatim prefix "\\?\" from a Windows drive path when the rest is a valid ordinary
// path ("\\?\C:\dir" gives "C:\dir"); any other text comes back unchanged. POSIX texts have no
// such prefix and are returned as they are.
std::string simplify_path(PathStyle style, std::string path);

}  // namespace weft::app_path
