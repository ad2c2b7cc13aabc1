#pragma once
// Decoding image files into RGBA pixels. The format is told by the file's content (PNG, or ICO
// whose entries are PNG or BMP pictures), never by its name.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.hpp"
#include "image/image_resource.hpp"

namespace weft::image {

// "failed to process image: " + the decoder's reason.
weft::Result<ImageResource> decode_image(std::span<const uint8_t> bytes);

// Reads the whole file and decodes it. A read failure gives the system's error text.
weft::Result<ImageResource> read_image_file(const std::filesystem::path& path);

// Checks that raw pixels fill a picture of that size, four bytes a pixel.
weft::Result<ImageResource> raw_rgba_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

}  // namespace weft::image
