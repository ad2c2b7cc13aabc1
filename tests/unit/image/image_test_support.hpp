#pragma once
// Image files for the image tests: the program's own icons, and small pictures made on the spot.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace weft::image::testing {

inline std::vector<uint8_t> file_bytes(const std::string& relative) {
  std::ifstream file(std::string(KEYLOFT_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A PNG of `width` x `height` pixels without an alpha channel, every pixel (r, g, b).
inline std::vector<uint8_t> rgb_png(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8));
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// An ICO file with one entry holding `entry` (a PNG file or a headerless BMP).
inline std::vector<uint8_t> ico_with_entry(const std::vector<uint8_t>& entry, uint8_t width, uint8_t height,
                                           uint16_t bits) {
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, width, height, 0, 0, 1, 0, uint8_t(bits), uint8_t(bits >> 8)};
  const uint32_t size = static_cast<uint32_t>(entry.size());
  const uint32_t offset = 22;
  for (uint32_t value : {size, offset})
    for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(value >> (8 * i)));
  ico.insert(ico.end(), entry.begin(), entry.end());
  return ico;
}

}  // namespace weft::image::testing
