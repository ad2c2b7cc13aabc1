#pragma once
// The MIME type of a served asset: its content's magic number first, then its extension.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace weft::asset_protocol {

// Recognises content by its leading bytes, in this order: program formats (WebAssembly, ELF),
// books (PDF), images (PNG, JPEG, GIF, WebP, BMP, ICO), fonts (WOFF, WOFF2, TrueType, OpenType),
// archives (ZIP, gzip), then HTML, XML and shell scripts. None for anything else, script text
// included.
std::optional<std::string_view> sniff_content_type(std::span<const uint8_t> content);

// The type for the text after the last "." of the path (the whole path when it has none); letter
// case exact; "text/html" for anything not in the table.
std::string_view mime_from_extension(std::string_view path);

// Paths ending in ".svg" skip sniffing; otherwise a sniffed type other than "text/plain" wins over
// the extension.
std::string_view mime_for_asset(std::span<const uint8_t> content, std::string_view path);

}  // namespace weft::asset_protocol
