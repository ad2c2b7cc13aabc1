/*
 * Tests decode_single_image_icon on ICO files that make_icon builds in memory. Each IconLayout
 * field bends one part of the layout. The first test checks that a bottom-up BGRA bitmap comes out
 * as top-down RGBA. The second feeds one damaged or unsupported file per case and requires the
 * exact error message.
 */
#include <gtest/gtest.h>

#include <vector>

#include "icon_decoder.hpp"

namespace weft::context {
namespace {

// Writes little-endian values; put_u32 writes the low half first.
void put_u16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(value & 0xff);
  out.push_back((value >> 8) & 0xff);
}
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  put_u16(out, value & 0xffff);
  put_u16(out, value >> 16);
}

// The defaults describe a valid 3×2 icon at 32 bits per pixel.
struct IconLayout {
  uint32_t width = 3, height = 2;
  uint32_t image_count = 1;
  uint32_t bits_per_pixel = 32;
  uint32_t bitmap_height_factor = 2;  // the bitmap counts the mask rows too
  bool cut_pixels_short = false;
};

// A one-image icon whose pixel (x, y), counted from the top row, is BGRA (x, y, 10 * x + y, 200 + x).
std::vector<uint8_t> make_icon(const IconLayout& layout) {
  std::vector<uint8_t> bitmap;
  // 40 is the size of the bitmap info header. The height written below is doubled because icon
  // bitmaps count the mask rows too.
  put_u32(bitmap, 40);
  put_u32(bitmap, layout.width);
  put_u32(bitmap, layout.height * layout.bitmap_height_factor);
  put_u16(bitmap, 1);
  put_u16(bitmap, layout.bits_per_pixel);
  for (int i = 0; i < 6; ++i) put_u32(bitmap, 0);  // compression, sizes, resolution, colours
  // row-- > 0 runs row from height - 1 down to 0, so the bottom row is stored first. Each pixel's
  // bytes are B, G, R, A.
  for (uint32_t row = layout.height; row-- > 0;)      // bottom row first
    for (uint32_t x = 0; x < layout.width; ++x)
      bitmap.insert(bitmap.end(), {uint8_t(x), uint8_t(row), uint8_t(10 * x + row), uint8_t(200 + x)});
  // A 3-pixel 1-bit mask row fits in one 32-bit word, which makes 4 bytes per row.
  bitmap.resize(bitmap.size() + layout.height * 4, 0);  // AND mask, one 32-bit row each
  // Keeps the header and 4 bytes, less than one 12-byte pixel row.
  if (layout.cut_pixels_short) bitmap.resize(40 + 4);

  // The 6-byte header holds reserved 0, type 1 and the image count. A 16-byte directory entry
  // follows, so the offset 22 = 6 + 16 places the bitmap right after it.
  std::vector<uint8_t> file;
  put_u16(file, 0);
  put_u16(file, 1);
  put_u16(file, layout.image_count);
  file.push_back(static_cast<uint8_t>(layout.width));
  file.push_back(static_cast<uint8_t>(layout.height));
  file.insert(file.end(), {0, 0});
  put_u16(file, 1);
  put_u16(file, layout.bits_per_pixel);
  put_u32(file, static_cast<uint32_t>(bitmap.size()));
  put_u32(file, 22);
  file.insert(file.end(), bitmap.begin(), bitmap.end());
  return file;
}

TEST(IconDecoder, BottomUpBgraBecomesTopDownRgba) {
  // Pixel (2, 1) is stored as B 2, G 1, R 21, A 202, so it must decode to RGBA 21, 1, 2, 202.
  const auto image = decode_single_image_icon(make_icon({}));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  ASSERT_EQ(image->rgba.size(), 3u * 2u * 4u);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      const uint8_t* pixel = &image->rgba[(y * 3 + x) * 4];
      EXPECT_EQ(pixel[0], 10 * x + y) << x << "," << y;  // red was stored third
      EXPECT_EQ(pixel[1], y);
      EXPECT_EQ(pixel[2], x);
      EXPECT_EQ(pixel[3], 200 + x);
    }
  }
}

TEST(IconDecoder, RefusesWhatItCannotDecodeExactly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string error;
  };
  auto png_inside = make_icon({});
  const uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The signature overwrites the first 8 bytes of the bitmap header at offset 22.
  std::copy(std::begin(png_signature), std::end(png_signature), png_inside.begin() + 22);
  auto offset_outside = make_icon({});
  // Byte 18 is the low byte of the image offset. Setting it makes the offset 255, past the end of
  // the 94-byte file: 22 + 40 + 24 + 8 = 94.
  offset_outside[18] = 0xff;
  const Case cases[] = {
      {"two images", make_icon({.image_count = 2}), "icon: expected exactly one image, found 2"},
      {"24 bits", make_icon({.bits_per_pixel = 24}), "icon: expected an uncompressed bitmap of 32 bits per pixel"},
      {"no mask rows", make_icon({.bitmap_height_factor = 1}), "icon: the bitmap's size disagrees with the icon directory"},
      {"short pixels", make_icon({.cut_pixels_short = true}), "icon: the pixel data is cut short"},
      {"png image", png_inside, "icon: the image is stored as PNG; expected a 32-bit bitmap"},
      {"offset outside", offset_outside, "icon: the image lies outside the file"},
      {"cursor file", [] { auto f = make_icon({}); f[2] = 2; return f; }(), "icon: not an icon file"},
      {"too short", {0, 0, 1, 0}, "icon: the file is too short"},
  };
  for (const auto& c : cases) {
    const auto image = decode_single_image_icon(c.file);
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(image.error().message, c.error) << c.what;
  }
}

}  // namespace
}  // namespace weft::context
