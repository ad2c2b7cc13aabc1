/*
 * Decodes a one-image ICO file that holds an uncompressed 32-bit bitmap into top-down RGBA. It
 * checks the directory header and bounds the image against the file. PNG and every other bitmap
 * form are refused. The colour rows are copied in reverse order with blue and red swapped, and the
 * AND mask after the pixels is never read.
 */
#include "icon_decoder.hpp"

#include <algorithm>
#include <string>

namespace weft::context {
namespace {

// Both readers take little-endian values and rely on the caller having checked that the bytes
// exist.
uint32_t read_u16(std::span<const uint8_t> bytes, size_t at) { return bytes[at] | (bytes[at + 1] << 8); }

uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
         (uint32_t(bytes[at + 3]) << 24);
}

constexpr size_t kDirectoryHeaderSize = 6;
constexpr size_t kDirectoryEntrySize = 16;
constexpr size_t kBitmapInfoHeaderSize = 40;
constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

Result<RgbaImage> decode_single_image_icon(std::span<const uint8_t> file) {
  // 22 bytes are the least that hold the header and one directory entry.
  if (file.size() < kDirectoryHeaderSize + kDirectoryEntrySize) return fail("icon: the file is too short");
  // The reserved field must be 0 and the type field 1, or the file is refused as not an icon.
  if (read_u16(file, 0) != 0 || read_u16(file, 2) != 1) return fail("icon: not an icon file");
  if (const uint32_t count = read_u16(file, 4); count != 1)
    return fail("icon: expected exactly one image, found " + std::to_string(count));

  const size_t entry = kDirectoryHeaderSize;
  // The field is one byte, so a stored 0 stands for 256.
  const uint32_t width = file[entry] == 0 ? 256 : file[entry];
  const uint32_t height = file[entry + 1] == 0 ? 256 : file[entry + 1];
  const uint32_t image_size = read_u32(file, entry + 8);
  const uint32_t image_offset = read_u32(file, entry + 12);
  // Written with a subtraction so that a huge offset plus size cannot wrap around and pass the
  // check.
  if (image_offset > file.size() || image_size > file.size() - image_offset)
    return fail("icon: the image lies outside the file");
  const auto image = file.subspan(image_offset, image_size);

  if (image.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin()))
    return fail("icon: the image is stored as PNG; expected a 32-bit bitmap");
  if (image.size() < kBitmapInfoHeaderSize) return fail("icon: the bitmap header is cut short");
  const uint32_t header_size = read_u32(image, 0);
  const uint32_t bitmap_width = read_u32(image, 4);
  const uint32_t bitmap_height = read_u32(image, 8);  // colour rows plus mask rows
  const uint32_t bits_per_pixel = read_u16(image, 14);
  const uint32_t compression = read_u32(image, 16);
  if (header_size < kBitmapInfoHeaderSize || header_size > image.size())
    return fail("icon: unexpected bitmap header size " + std::to_string(header_size));
  // The bitmap height counts colour and mask rows, so a 32x32 icon must give a bitmap height of
  // 64.
  if (bitmap_width != width || bitmap_height != 2 * height)
    return fail("icon: the bitmap's size disagrees with the icon directory");
  if (bits_per_pixel != 32 || compression != 0)
    return fail("icon: expected an uncompressed bitmap of 32 bits per pixel");

  // E.g. 32x32 at 4 bytes a pixel gives 4096 bytes, which the next check requires to follow the
  // header.
  const size_t pixel_bytes = size_t(width) * height * 4;
  if (image.size() - header_size < pixel_bytes) return fail("icon: the pixel data is cut short");
  const auto pixels = image.subspan(header_size, pixel_bytes);

  RgbaImage out{width, height, std::vector<uint8_t>(pixel_bytes)};
  const size_t row_bytes = size_t(width) * 4;
  for (uint32_t row = 0; row < height; ++row) {
    // With height 32, output row 0 reads stored row 31.
    const uint8_t* source = pixels.data() + size_t(height - 1 - row) * row_bytes;  // bottom-up
    uint8_t* target = out.rgba.data() + size_t(row) * row_bytes;
    for (uint32_t x = 0; x < width; ++x, source += 4, target += 4) {
      // Stored order is blue, green, red, alpha.
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
      target[3] = source[3];
    }
  }
  return out;
}

}  // namespace weft::context
