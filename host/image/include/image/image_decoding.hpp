#pragma once
// Decoding image files into RGBA pixels. The format is told by the file's content (PNG, or ICO
// whose entries are PNG or BMP pictures), never by its name.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "image/image_resource.hpp"

namespace weft::image {

// The most bytes of pixels one decoded picture may take; a picture that would take more is
// refused before its pixels are made, and so is an image file larger than this.
inline constexpr size_t kMaxDecodedBytes = size_t{512} << 20;

// The refusal of a picture that would take more memory than it may.
inline constexpr std::string_view kMemoryLimitText = "failed to process image: Memory limit exceeded";

// "failed to process image: " + the decoder's reason; kMemoryLimitText for a picture whose pixels
// would take more than `max_decoded_bytes`.
weft::Result<ImageResource> decode_image(std::span<const uint8_t> bytes, size_t max_decoded_bytes = kMaxDecodedBytes);

// Reads the whole file and decodes it. The open does not wait and only a regular file is read
// ("Operation not supported (os error 95)" for a FIFO, a device or a socket; "Is a directory
// (os error 21)" for a folder); a file larger than kMaxDecodedBytes is refused before anything is
// read ("File too large (os error 27)"). A failure of the system gives its error text.
weft::Result<ImageResource> read_image_file(const std::filesystem::path& path,
                                               size_t max_decoded_bytes = kMaxDecodedBytes);

// Checks that raw pixels fill a picture of that size, four bytes a pixel, and that the picture
// has pixels at all (a width and a height above zero).
weft::Result<ImageResource> raw_rgba_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

}  // namespace weft::image
