#pragma once
// Build-time encodings of the asset table: the brotli stream of a file and the
// content-security-policy hash source of a script.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace weft::context {

// The whole file as one brotli stream (best quality, default window).
Result<std::vector<uint8_t>> compress_brotli_stream(std::span<const uint8_t> content);

// "'sha256-" + the padded standard base64 of the SHA-256 digest of `content` + "'" (53 characters).
std::string csp_sha256_source(std::span<const uint8_t> content);

}  // namespace weft::context
