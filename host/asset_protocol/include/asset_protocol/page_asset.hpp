#pragma once
// Looking a request path up in the embedded asset table: decoding, key form and fallbacks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "context/assets/embedded_asset_table.hpp"

namespace weft::asset_protocol {

struct ServedAsset {
  std::vector<uint8_t> bytes;
  std::string mime_type;
  std::optional<std::string> content_security_policy;  // absent: no policy is configured
};

// Each "%" followed by two hexadecimal digits becomes that byte; anything else stays.
std::string percent_decode(std::string_view text);

// The bytes read as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The table's key form of a path read as a Windows path: rooted with "/", "/" and "\" both
// separating, repeated separators and "." components dropped, ".." kept, a drive or network
// prefix kept as written. "index.html" and "assets\\app.js" become "/index.html" and "/assets/app.js".
std::string make_asset_key(std::string_view path);

// The asset for a request path ("/", "/index.html", "/assets/logo.png"...): the path itself, then
// with ".html", then with "/index.html", then the root page. Fails with "asset not found: " and
// the path when even the root page is missing or damaged.
keyloft::Result<ServedAsset> get_page_asset(const keyloft::context::EmbeddedAssetTable& table, std::string_view path);

}  // namespace weft::asset_protocol
