/*
 * Turns a request path into the key of an embedded asset and serves that asset's bytes with a MIME
 * type. make_asset_key normalises a path the Windows way: it detects a drive, UNC or verbatim
 * prefix, roots relative paths, drops empty and "." components, and joins the rest with "/".
 * get_page_asset percent-decodes the request and tries four candidates in order: the path,
 * path.html, path/index.html, then the root index.html. It stops at the first candidate the table
 * holds.
 */
#include "asset_protocol/page_asset.hpp"

#include "asset_protocol/mime.hpp"
#include "base/text.hpp"

namespace weft::asset_protocol {
namespace {

// In verbatim ("\\?\") paths only the backslash separates components; otherwise both slashes do.
bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

size_t component_end(std::string_view path, size_t from, bool verbatim) {
  while (from < path.size() && !is_separator(path[from], verbatim)) ++from;
  return from;
}

struct WindowsPrefix {
  // length is the number of leading characters copied into the key unchanged.
  size_t length = 0;  // 0: no prefix
  bool verbatim = false;
  bool implies_root = false;  // every prefix but a drive letter roots the path
};

// "C:", "\\server\share", "\\?\C:", "\\?\UNC\server\share", "\\?\name", "\\.\name".
WindowsPrefix windows_prefix(std::string_view path) {
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (path.starts_with("\\\\?\\")) {
    const std::string_view rest = path.substr(4);
    if (rest.starts_with("UNC\\")) {
      // Index 8 is just past "\\?\UNC\". For "\\?\UNC\srv\share\x", server_end is 11 and share_end
      // is 17, so the prefix covers the share and stops at the backslash before x.
      const size_t server_end = component_end(path, 8, true);
      const size_t share_end = server_end < path.size() ? component_end(path, server_end + 1, true) : server_end;
      return {share_end, true, true};
    }
    // "\\?\C:" is exactly 6 characters long.
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') return {6, true, true};
    return {component_end(path, 4, true), true, true};
  }
  if (path.starts_with("\\\\.\\")) return {component_end(path, 4, false), false, true};
  if (path.starts_with("\\\\")) {
    const size_t server_end = component_end(path, 2, false);
    const size_t share_end = server_end < path.size() ? component_end(path, server_end + 1, false) : server_end;
    return {share_end, false, true};
  }
  // A bare drive letter such as "C:foo" does not root the path, so no "/" is added after it unless
  // a separator follows.
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return {2, false, false};
  return {};
}

std::optional<std::string> find_asset(const weft::context::EmbeddedAssetTable& table, std::string_view candidate,
                                      std::string& key) {
  // The key is written even when the lookup misses, so after the loop the caller holds the key of
  // the last candidate it tried.
  key = make_asset_key(candidate);
  return table.get_embedded_asset_body(key);
}

}  // namespace

std::string make_asset_key(std::string_view path) {
  std::string text(path);
  WindowsPrefix prefix = windows_prefix(text);
  const bool rooted = prefix.length > 0 || text.starts_with('/') || text.starts_with('\\');
  if (!rooted) {
    // A relative path is given a leading backslash so it is treated as rooted. For example, "a/b"
    // becomes "\a/b", then key "/" plus "a/" and "b/", and finally "/a/b".
    text.insert(text.begin(), '\\');
    prefix = {};
  }

  std::string key(text.substr(0, prefix.length));
  size_t at = prefix.length;
  if (prefix.implies_root || (at < text.size() && is_separator(text[at], prefix.verbatim))) key += '/';
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at], prefix.verbatim)) ++at;
    const size_t end = component_end(text, at, prefix.verbatim);
    const std::string_view component = std::string_view(text).substr(at, end - at);
    at = end;
    if (component.empty() || component == ".") continue;
    key += component;
    key += '/';
  }
  // The trailing "/" left by the loop is dropped, except when the key is only the root "/".
  if (key != "/") key.pop_back();
  return key;
}

weft::Result<ServedAsset> get_page_asset(const weft::context::EmbeddedAssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // One trailing slash is removed, so "docs/" tries "docs", "docs.html" and "docs/index.html".
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(trimmed));
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }

  // Because the last candidate is the root index.html, an unknown path still gets that page; the
  // request fails only when even that page is absent.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  std::string key;
  std::optional<std::string> content;
  for (const auto& candidate : candidates) {
    content = find_asset(table, candidate, key);
    if (content) break;
  }
  if (!content) return weft::fail("asset not found: " + path);

  ServedAsset asset;
  asset.bytes = std::move(*content);
  // HTML bodies that are not valid UTF-8 are replaced by their lossy conversion; every other asset
  // keeps its exact bytes.
  if (key.ends_with(".html") && !weft::is_valid_utf8(asset.bytes)) asset.bytes = utf8_lossy(asset.bytes);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(asset.bytes.data()), asset.bytes.size());
  // The MIME type comes from the content and from the decoded request path, not from the key that
  // matched.
  asset.mime_type = std::string(mime_for_asset(bytes, path));
  return asset;
}

}  // namespace weft::asset_protocol
