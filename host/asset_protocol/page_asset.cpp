#include "asset_protocol/page_asset.hpp"

#include "asset_protocol/mime.hpp"

namespace weft::asset_protocol {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `bytes`, or, when it is invalid, the
// negated length of its maximal invalid prefix (at least 1).
int utf8_sequence_length(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return 1;
  int length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= bytes.size()) return -i;
    const auto byte = static_cast<uint8_t>(bytes[i]);
    const bool fits = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
    if (!fits) return -i;
  }
  return length;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const int length = utf8_sequence_length(bytes.substr(at));
    if (length < 0) return false;
    at += static_cast<size_t>(length);
  }
  return true;
}

bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

size_t component_end(std::string_view path, size_t from, bool verbatim) {
  while (from < path.size() && !is_separator(path[from], verbatim)) ++from;
  return from;
}

struct WindowsPrefix {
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
      const size_t server_end = component_end(path, 8, true);
      const size_t share_end = server_end < path.size() ? component_end(path, server_end + 1, true) : server_end;
      return {share_end, true, true};
    }
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') return {6, true, true};
    return {component_end(path, 4, true), true, true};
  }
  if (path.starts_with("\\\\.\\")) return {component_end(path, 4, false), false, true};
  if (path.starts_with("\\\\")) {
    const size_t server_end = component_end(path, 2, false);
    const size_t share_end = server_end < path.size() ? component_end(path, server_end + 1, false) : server_end;
    return {share_end, false, true};
  }
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return {2, false, false};
  return {};
}

std::optional<std::vector<uint8_t>> find_asset(const keyloft::context::EmbeddedAssetTable& table,
                                               std::string_view candidate, std::string& key) {
  key = make_asset_key(candidate);
  return table.get_embedded_asset(key);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      const int high = hex_value(text[at + 1]);
      const int low = hex_value(text[at + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        at += 2;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (size_t at = 0; at < bytes.size();) {
    const int length = utf8_sequence_length(bytes.substr(at));
    if (length > 0) {
      out.append(bytes.substr(at, static_cast<size_t>(length)));
      at += static_cast<size_t>(length);
    } else {
      out += kReplacementCharacter;
      at += static_cast<size_t>(-length);
    }
  }
  return out;
}

std::string make_asset_key(std::string_view path) {
  std::string text(path);
  WindowsPrefix prefix = windows_prefix(text);
  const bool rooted = prefix.length > 0 || text.starts_with('/') || text.starts_with('\\');
  if (!rooted) {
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
  if (key != "/") key.pop_back();
  return key;
}

keyloft::Result<ServedAsset> get_page_asset(const keyloft::context::EmbeddedAssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(trimmed));
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }

  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  std::string key;
  std::optional<std::vector<uint8_t>> content;
  for (const auto& candidate : candidates) {
    content = find_asset(table, candidate, key);
    if (content) break;
  }
  if (!content) return keyloft::fail("asset not found: " + path);

  ServedAsset asset;
  asset.bytes = std::move(*content);
  if (key.ends_with(".html")) {
    const std::string_view text(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
    if (!is_valid_utf8(text)) {
      const std::string repaired = utf8_lossy(text);
      asset.bytes.assign(repaired.begin(), repaired.end());
    }
  }
  asset.mime_type = std::string(mime_for_asset(asset.bytes, path));
  return asset;
}

}  // namespace weft::asset_protocol
