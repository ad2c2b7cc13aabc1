#pragma once
// Decodes the bundle's ".ico" file into straight RGBA pixels at build time.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace weft::context {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // top row first, 4 bytes per pixel: red, green, blue, alpha
};

// Accepts an icon file that holds exactly one image, stored as an uncompressed 32-bit bitmap
// (bottom-up BGRA followed by its AND mask, whose bits the alpha channel makes redundant).
Result<RgbaImage> decode_single_image_icon(std::span<const uint8_t> file);

}  // namespace weft::context
