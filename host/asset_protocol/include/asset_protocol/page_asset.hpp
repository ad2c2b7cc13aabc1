#pragma once
// Looking a request path up in the embedded asset table: decoding, key form and fallbacks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include <vector>

#include "base/error.hpp"
#include "context/assets/embedded_asset_table.hpp"

namespace weft::asset_protocol {

struct ServedAsset {
  std::string bytes;  // the body as it is handed to the web engine
  std::string mime_type;
  std::optional<std::string> content_security_policy;  // absent: no policy is configured
};

using weft::percent_decode;
using weft::utf8_lossy;

// The table's key form of a path read as a Windows path: rooted with "/", "/" and "\" both
// separating, repeated separators and "." components dropped, ".." kept, a drive or network
// prefix kept as written. "index.html" and "assets\\app.js" become "/index.html" and "/assets/app.js".
std::string make_asset_key(std::string_view path);

// The asset for a request path ("/", "/index.html", "/assets/logo.png"...): the path itself, then
// with ".html", then with "/index.html", then the root page. Fails with "asset not found: " and
// the path when even the root page is missing or damaged.
weft::Result<ServedAsset> get_page_asset(const weft::context::EmbeddedAssetTable& table, std::string_view path);

}  // namespace weft::asset_protocol
