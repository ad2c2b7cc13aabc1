/*
 * Parses a path text into a prefix, a root flag and components, and builds each public operation
 * on that one parse, with render writing the pieces back using the style's separator. Windows
 * prefixes are found first (drive, share, device and three verbatim forms), and after a verbatim
 * prefix only a backslash separates. The parse collapses separator runs and drops "." except at
 * the start of a relative path, while keeping "..", so normalize_components only has to pop for
 * ".." and results come out with single separators. Results are passed through simplify_path,
 * which strips a verbatim drive prefix only when the remaining text would parse to the same path.
 */
#include "app_path/path_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace weft::app_path {

namespace {

// disk is "C:", unc is "\\server\share", device is "\\.\name", and the verbatim kinds start with
// "\\?\" followed by any name, a drive, or "UNC\server\share".
enum class PrefixKind { none, disk, unc, device, verbatim, verbatim_disk, verbatim_unc };

enum class ComponentKind { current, parent, normal };

// text points into the string that was parsed, so a Component or ParsedPath must not outlive that
// string.
struct Component {
  ComponentKind kind;
  std::string_view text;
};

// A path taken apart: the prefix text as written, whether a separator follows it, and the
// components in order (a "." only when it starts a relative path, as it does on both platforms).
struct ParsedPath {
  PrefixKind prefix_kind = PrefixKind::none;
  // The prefix is kept as written, so a share prefix keeps its forward slashes when rendered.
  std::string_view prefix;
  bool has_root = false;
  std::vector<Component> components;
};

bool is_verbatim(PrefixKind kind) {
  return kind == PrefixKind::verbatim || kind == PrefixKind::verbatim_disk || kind == PrefixKind::verbatim_unc;
}

// Under a verbatim prefix "/" is an ordinary character in Windows style; POSIX ignores the flag.
bool is_separator(PathStyle style, char c, bool verbatim = false) {
  if (style == PathStyle::posix) return c == '/';
  return c == '\\' || (!verbatim && c == '/');
}

bool ends_with_separator(PathStyle style, std::string_view text) {
  return !text.empty() && is_separator(style, text.back());
}

// Length of the text up to the next separator from `from`.
size_t next_separator(PathStyle style, std::string_view text, size_t from, bool verbatim) {
  // Returns the index of the next separator, or text.size() when none follows.
  size_t i = from;
  while (i < text.size() && !is_separator(style, text[i], verbatim)) ++i;
  return i;
}

bool is_drive(std::string_view text) {
  // Only a letter and a colon are checked, so "C:foo" starts with a drive too.
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// The Windows prefix at the start of `path`: its kind and length.
std::pair<PrefixKind, size_t> windows_prefix(std::string_view path) {
  const PathStyle style = PathStyle::windows;
  // For "\\?\UNC\srv\share\x" the server starts at index 8, right after "UNC\", and the prefix
  // ends before the separator after "share"; with no share, the prefix ends with the server.
  if (path.starts_with("\\\\?\\")) {
    std::string_view rest = path.substr(4);
    if (rest.starts_with("UNC\\")) {
      size_t server_end = next_separator(style, path, 8, true);
      size_t share_end = server_end < path.size() ? next_separator(style, path, server_end + 1, true) : server_end;
      return {PrefixKind::verbatim_unc, share_end};
    }
    // A verbatim drive prefix is always "\\?\C:", six characters; the root after it is parsed
    // separately.
    if (is_drive(rest)) return {PrefixKind::verbatim_disk, 6};
    // Any other verbatim prefix runs to the next backslash: "\\?\foo\a" has prefix "\\?\foo".
    return {PrefixKind::verbatim, next_separator(style, path, 4, true)};
  }
  if (path.starts_with("\\\\.\\")) return {PrefixKind::device, next_separator(style, path, 4, false)};
  // Two leading separators of either kind start a share: "//srv/share/a" has prefix "//srv/share".
  if (path.size() >= 2 && is_separator(style, path[0]) && is_separator(style, path[1])) {
    size_t server_end = next_separator(style, path, 2, false);
    if (server_end == 2) return {PrefixKind::none, 0};  // "\\" with no server: a root and nothing more
    size_t share_end = server_end < path.size() ? next_separator(style, path, server_end + 1, false) : server_end;
    return {PrefixKind::unc, share_end};
  }
  if (is_drive(path)) return {PrefixKind::disk, 2};
  return {PrefixKind::none, 0};
}

// Runs of separators count as one, so "a//b" and "a/b" give the same components, and a trailing
// separator adds no component.
ParsedPath parse(PathStyle style, std::string_view path) {
  ParsedPath parsed;
  size_t position = 0;
  if (style == PathStyle::windows) {
    auto [kind, length] = windows_prefix(path);
    parsed.prefix_kind = kind;
    parsed.prefix = path.substr(0, length);
    position = length;
  }
  const bool verbatim = is_verbatim(parsed.prefix_kind);
  // has_root records only that separators follow the prefix, not how many.
  if (position < path.size() && is_separator(style, path[position], verbatim)) {
    parsed.has_root = true;
    while (position < path.size() && is_separator(style, path[position], verbatim)) ++position;
  }
  bool first = true;
  while (position < path.size()) {
    size_t end = next_separator(style, path, position, verbatim);
    std::string_view text = path.substr(position, end - position);
    if (text == "..") {
      parsed.components.push_back({ComponentKind::parent, text});
    } else if (text == ".") {
      // A "." is kept only as the first component of a path with no prefix and no root: "./a"
      // keeps it, while "a/./b" and "/./a" drop it.
      if (first && parsed.prefix.empty() && !parsed.has_root) parsed.components.push_back({ComponentKind::current, text});
    } else if (!text.empty()) {
      parsed.components.push_back({ComponentKind::normal, text});
    }
    if (!text.empty()) first = false;
    position = end;
    while (position < path.size() && is_separator(style, path[position], verbatim)) ++position;
  }
  return parsed;
}

// A plain drive prefix ("C:") with no root: a component follows it directly ("C:a").
bool is_bare_drive(const ParsedPath& parsed) { return parsed.prefix_kind == PrefixKind::disk && !parsed.has_root; }

// Writes the prefix, the root and the components with the style's separator.
std::string render(PathStyle style, const ParsedPath& parsed, size_t component_count) {
  // Writes only the first component_count components, which lets parent_path drop the last one.
  const char separator = path_separator(style);
  std::string text(parsed.prefix);
  if (parsed.has_root) text += separator;
  for (size_t i = 0; i < component_count; ++i) {
    const bool after_bare_drive = is_bare_drive(parsed) && text.size() == parsed.prefix.size();
    // A separator goes between pieces except straight after a bare drive, so "C:" and "a" give
    // "C:a", and none is added after a root or a prefix that already ends in one.
    if (!text.empty() && !ends_with_separator(style, text) && !after_bare_drive) text += separator;
    text += parsed.components[i].text;
  }
  return text;
}

std::optional<Component> last_component(const ParsedPath& parsed) {
  if (parsed.components.empty()) return std::nullopt;
  return parsed.components.back();
}

// Names Windows keeps for devices, in any case and with any extension.
bool is_reserved_device_name(std::string_view component) {
  // The stem is the text before the first dot, without trailing spaces and in upper case: "com1
  // .txt" gives "COM1", which is reserved.
  std::string stem(component.substr(0, component.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  // Only the digits 1 to 9 count after COM and LPT, so "COM0" and "COM10" are not reserved.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Whether `rest` (after "\\?\") means the same as an ordinary drive path: a drive, a root, and
// components that ordinary parsing keeps as they are.
bool is_ordinary_drive_path(std::string_view rest) {
  constexpr size_t kOrdinaryPathLimit = 260;
  // The rest must be at least "C:\", and a rest of kOrdinaryPathLimit characters or more is never
  // simplified.
  if (rest.size() < 3 || !is_drive(rest) || rest[2] != '\\' || rest.size() >= kOrdinaryPathLimit) return false;
  size_t position = 3;
  // position can reach rest.size() exactly, so a trailing backslash yields one last empty
  // component, which is accepted; an empty component anywhere else is refused.
  while (position <= rest.size()) {
    size_t end = rest.find('\\', position);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(position, end - position);
    if (component.empty()) {
      if (end != rest.size()) return false;  // a doubled separator would collapse
    } else {
      if (component == "." || component == "..") return false;
      // Trailing dots or spaces, control characters, the listed punctuation and device names are
      // refused, since ordinary parsing would not keep such components as they are.
      if (component.back() == '.' || component.back() == ' ') return false;
      for (unsigned char c : component)
        if (c < 0x20 || std::string_view("<>:\"/|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
      if (is_reserved_device_name(component)) return false;
    }
    position = end + 1;
  }
  return true;
}

}  // namespace

char path_separator(PathStyle style) { return style == PathStyle::posix ? '/' : '\\'; }
char path_delimiter(PathStyle style) { return style == PathStyle::posix ? ':' : ';'; }

// In POSIX style a leading "/" is enough. In Windows style "\a" and "C:a" are not absolute, while
// "C:\a" and "\\srv\share" are.
bool is_absolute(PathStyle style, std::string_view path) {
  ParsedPath parsed = parse(style, path);
  if (style == PathStyle::posix) return parsed.has_root;
  if (parsed.prefix_kind == PrefixKind::none) return false;
  // Every prefix but a plain drive carries its root with it.
  return parsed.has_root || parsed.prefix_kind != PrefixKind::disk;
}

std::string push_path(PathStyle style, std::string_view base, std::string_view next) {
  ParsedPath pushed = parse(style, next);
  // A next with any prefix replaces base even when it is relative: pushing "C:x" onto "D:\a" gives
  // "C:x".
  if (is_absolute(style, next) || !pushed.prefix.empty()) return std::string(next);
  // Example: base "C:\a\b" with next "\x" gives "C:\x".
  if (pushed.has_root) {
    // Rooted but without a prefix: it replaces everything after the base's prefix.
    return std::string(parse(style, base).prefix) + std::string(next);
  }
  std::string text(base);
  // Example: "a" with "b" and "a/" with "b" both give "a/b"; in Windows style "C:" with "b" gives
  // "C:b"; an empty base gives next alone.
  const bool need_separator = !text.empty() && !ends_with_separator(style, text) &&
                              !is_bare_drive(parse(style, base));
  if (need_separator) text += path_separator(style);
  text += next;
  return text;
}

// A ".." with nothing left to remove is dropped, even in a relative path: "../a" gives "a" and
// "/.." gives "/".
std::string normalize_components(PathStyle style, std::string_view path) {
  ParsedPath parsed = parse(style, path);
  ParsedPath normal;
  normal.prefix_kind = parsed.prefix_kind;
  normal.prefix = parsed.prefix;
  normal.has_root = parsed.has_root;
  for (const Component& component : parsed.components) {
    switch (component.kind) {
      case ComponentKind::current:
        break;
      case ComponentKind::parent:
        if (!normal.components.empty()) normal.components.pop_back();
        break;
      case ComponentKind::normal:
        normal.components.push_back(component);
        break;
    }
  }
  return simplify_path(style, render(style, normal, normal.components.size()));
}

std::string normalize_path(PathStyle style, std::string_view path) {
  // Example: "a/b/../" gives "a/", while "./" normalises to empty and comes back empty.
  std::string result = normalize_components(style, path);
  if (result.empty()) {
    if (path == "." || path == "..") return std::string(path);
    return result;
  }
  if (ends_with_separator(style, path) && !ends_with_separator(style, result)) result += path_separator(style);
  return result;
}

std::string join_paths(PathStyle style, const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) {
    joined += path;
    // Each piece is closed with a separator before the next, so "a" and "b" become "a/b/" and then
    // "a/b". A later absolute piece does not reset the join: "a" and "/b" give "a//b/", which
    // normalises to "a/b".
    if (!ends_with_separator(style, path)) joined += path_separator(style);
  }
  std::string result = normalize_components(style, joined);
  // Joining nothing, or "a" with "..", normalises to empty and gives ".".
  return result.empty() ? std::string(".") : result;
}

std::string resolve_paths(PathStyle style, std::string_view current, const std::vector<std::string>& paths) {
  std::string text(current);
  // A later absolute entry discards everything before it: current "/home" with "a" and then "/etc"
  // gives "/etc".
  for (const std::string& path : paths) text = push_path(style, text, path);
  return normalize_components(style, text);
}

weft::Result<std::string> parent_path(PathStyle style, std::string_view path) {
  ParsedPath parsed = parse(style, path);
  // A bare root or prefix has no parent, so "/" fails, while "/a" gives "/" and "a" gives the
  // empty text.
  if (parsed.components.empty()) return weft::fail("path does not have a parent");
  return simplify_path(style, render(style, parsed, parsed.components.size() - 1));
}

weft::Result<std::string> extension_of(PathStyle style, std::string_view path) {
  auto last = last_component(parse(style, path));
  // A last ".." or a leading "." has no extension, since its kind is not normal.
  if (!last || last->kind != ComponentKind::normal) return weft::fail("path does not have an extension");
  size_t dot = last->text.rfind('.');
  // ".bashrc" has no extension because its dot is at index 0; "a.tar.gz" gives "gz" and "a." gives
  // the empty text.
  if (dot == std::string_view::npos || dot == 0) return weft::fail("path does not have an extension");
  return std::string(last->text.substr(dot + 1));
}

weft::Result<std::string> file_name_of(PathStyle style, std::string_view path, std::string_view ext) {
  auto last = last_component(parse(style, path));
  // A path that is only "." fails too, because its component kind is current; "/" fails because it
  // has no components.
  if (!last || last->kind != ComponentKind::normal) return weft::fail("path does not have a basename");
  std::string_view name = last->text;
  // The suffix is cut even when it is the whole name: "x.txt" with ext "x.txt" gives the empty
  // text.
  if (!ext.empty() && name.ends_with(ext)) name.remove_suffix(ext.size());
  return std::string(name);
}

std::string contained_relative_path(PathStyle style, std::string_view path) {
  ParsedPath parsed = parse(style, path);
  std::vector<std::string> texts;
  // Example: "/a/../b" gives "_root_/a/_up_/b", so no component can climb above the folder it is
  // appended to; in Windows style "C:\x" gives "_root_\x", dropping the prefix.
  if (parsed.has_root) texts.emplace_back("_root_");
  for (const Component& component : parsed.components) {
    if (component.kind == ComponentKind::parent) texts.emplace_back("_up_");
    if (component.kind == ComponentKind::normal) texts.emplace_back(component.text);
  }
  std::string text;
  for (const std::string& component : texts) {
    if (!text.empty()) text += path_separator(style);
    text += component;
  }
  return text;
}

std::string simplify_path(PathStyle style, std::string path) {
  // Only Windows texts that start with the verbatim prefix can change; a "\\?\UNC\..." text also
  // comes back unchanged, because its rest does not start with a drive.
  if (style != PathStyle::windows || !path.starts_with("\\\\?\\")) return path;
  std::string_view rest = std::string_view(path).substr(4);
  if (!is_ordinary_drive_path(rest)) return path;
  return std::string(rest);
}

}  // namespace weft::app_path
