/*
 * Decodes PNG and ICO bytes into straight-alpha RGBA images with 8 bits per channel, and checks
 * raw pixel buffers. decode_image picks a decoder by the leading signature. PNG goes through
 * libpng's simplified API. An ICO file is read by hand to choose one entry; that entry is decoded
 * as PNG when it holds one, and otherwise repacked as a one-entry ICO for gdk-pixbuf.
 * read_image_file refuses anything but a regular file and then feeds its bytes to decode_image.
 * Each decoder compares the decoded size with the caller's byte limit before allocating any
 * pixels.
 */
#include "image/image_decoding.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/file_reading.hpp"
#include "base/text.hpp"

namespace weft::image {

namespace {

constexpr std::string_view kFailurePrefix = "failed to process image: ";
// Both signatures are compared byte for byte at the very start of the data; the ICO one is a zero
// reserved word followed by type 1, both little-endian.
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<uint8_t, 4> kIcoSignature = {0x00, 0x00, 0x01, 0x00};

template <size_t N>
bool starts_with(std::span<const uint8_t> bytes, const std::array<uint8_t, N>& signature) {
  // Data shorter than the signature never matches, so a truncated header falls through to the next
  // check.
  return bytes.size() >= N && std::memcmp(bytes.data(), signature.data(), N) == 0;
}

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

weft::Result<ImageResource> failure(std::string_view reason) {
  return weft::fail(std::string(kFailurePrefix) + std::string(reason));
}

// Straight-alpha RGBA rows from a pixbuf of 8-bit samples with or without alpha.
ImageResource rgba_of(GdkPixbuf* pixbuf) {
  // Rows are stepped by the pixbuf's rowstride, which may be larger than width times channels
  // because rows can be padded. With 3 channels, alpha is set fully opaque.
  const auto width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + y * stride;
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = row + static_cast<size_t>(x) * channels;
      out[x * 4 + 0] = pixel[0];
      out[x * 4 + 1] = pixel[1];
      out[x * 4 + 2] = pixel[2];
      out[x * 4 + 3] = channels == 4 ? pixel[3] : 0xff;
    }
  }
  return ImageResource(std::move(rgba), width, height);
}

// PNG through libpng's whole-image reader, which refuses truncated and damaged files.
weft::Result<ImageResource> decode_png(std::span<const uint8_t> bytes, size_t max_decoded_bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This call reads only the header. On failure the reason is in image.message, so it is copied
  // before the image is freed.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    std::string reason = image.message;
    png_image_free(&image);
    return failure(reason);
  }
  // Asking for PNG_FORMAT_RGBA makes PNG_IMAGE_SIZE the output byte count, width times height
  // times 4; a 100 x 50 image needs 20000 bytes and is checked against the limit before
  // allocating.
  image.format = PNG_FORMAT_RGBA;
  if (PNG_IMAGE_SIZE(image) > max_decoded_bytes) {
    png_image_free(&image);
    return weft::fail(std::string(kMemoryLimitText));
  }
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 tells libpng the rows are packed at width times 4. No background or colormap
  // is needed for a format with alpha.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    std::string reason = image.message;
    png_image_free(&image);
    return failure(reason);
  }
  return ImageResource(std::move(rgba), image.width, image.height);
}

// A BMP entry of an ICO file, through gdk-pixbuf's ICO loader given a file of that one entry.
weft::Result<ImageResource> decode_bmp_icon(std::span<const uint8_t> single_entry_ico, size_t max_decoded_bytes) {
  GError* raw_error = nullptr;
  std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(gdk_pixbuf_loader_new_with_type("ico", &raw_error));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!loader) return failure(error ? error->message : "no ICO decoder");

  raw_error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), single_entry_ico.data(), single_entry_ico.size(), &raw_error);
  // After a failed write, close gets no error slot, so the write's message is kept. After a good
  // write the slot is still empty, and close's own error fills it.
  error.reset(raw_error);
  raw_error = nullptr;
  // Closing is needed in every case, so that the loader finishes or gives up its partial picture.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
  if (written) error.reset(raw_error);
  if (!written || !closed) return failure(error ? error->message : "the icon data is corrupt");

  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  // rgba_of reads only 8-bit RGB samples, so a pixbuf in any other layout is treated as corrupt.
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
    return failure("the icon data is corrupt");
  // The size is computed in 64 bits, so width times height times 4 cannot wrap before the limit
  // test.
  if (uint64_t(gdk_pixbuf_get_width(pixbuf)) * uint64_t(gdk_pixbuf_get_height(pixbuf)) * 4 > max_decoded_bytes)
    return weft::fail(std::string(kMemoryLimitText));
  return rgba_of(pixbuf);
}

// Reads width bytes, least significant first: the bytes 0x10 0x02 read as two bytes give 0x0210,
// which is 528.
uint32_t little_endian(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t(bytes[at + i]) << (8 * i);
  return value;
}

// An ICO file: the largest entry (then the deepest), decoded as the PNG or BMP picture it holds.
weft::Result<ImageResource> decode_ico(std::span<const uint8_t> bytes, size_t max_decoded_bytes) {
  // An ICO file is a 6-byte header, with the entry count at offset 4, followed by one 16-byte
  // directory entry per picture.
  constexpr size_t kHeader = 6, kEntry = 16;
  if (bytes.size() < kHeader) return failure("the icon file is too short");
  const size_t count = little_endian(bytes, 4, 2);
  if (count == 0) return failure("the icon file has no entries");
  // The count is at most 65535, so count times 16 cannot overflow before the comparison.
  if (bytes.size() < kHeader + count * kEntry) return failure("the icon directory is cut short");

  size_t best = 0;
  uint64_t best_rank = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kHeader + i * kEntry;
    // In the ICO format, a stored width or height of 0 means 256.
    const uint64_t width = bytes[at] == 0 ? 256 : bytes[at];
    const uint64_t height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    // The area sits above the 16 bits of the entry's bit depth, read at offset 6, so a larger
    // picture always wins and depth only breaks ties. A 32 x 32 entry at 32 bits ranks (1024 <<
    // 16) | 32. Equal ranks keep the earlier entry.
    const uint64_t rank = (width * height << 16) | little_endian(bytes, at + 6, 2);
    if (i == 0 || rank > best_rank) best = i, best_rank = rank;
  }
  const size_t at = kHeader + best * kEntry;
  const size_t size = little_endian(bytes, at + 8, 4);
  const size_t offset = little_endian(bytes, at + 12, 4);
  // Checking offset against the file size, then size against what remains after it, never forms
  // offset plus size, so the sum cannot wrap.
  if (offset > bytes.size() || size > bytes.size() - offset) return failure("an icon entry lies outside the file");
  const auto entry = bytes.subspan(offset, size);
  if (starts_with(entry, kPngSignature)) return decode_png(entry, max_decoded_bytes);

  // A BMP entry is rebuilt as a file of its own. The chosen 16-byte entry has its data offset
  // rewritten to 22, the header plus one entry. It is placed behind a header of reserved 0, type 1
  // and count 1, followed by the entry's bytes.
  std::vector<uint8_t> single(bytes.begin() + at, bytes.begin() + at + kEntry);
  const uint32_t new_offset = kHeader + kEntry;
  for (int i = 0; i < 4; ++i) single[12 + i] = uint8_t(new_offset >> (8 * i));
  single.insert(single.begin(), {0, 0, 1, 0, 1, 0});
  single.insert(single.end(), entry.begin(), entry.end());
  return decode_bmp_icon(single, max_decoded_bytes);
}

}  // namespace

weft::Result<ImageResource> decode_image(std::span<const uint8_t> bytes, size_t max_decoded_bytes) {
  if (starts_with(bytes, kPngSignature)) return decode_png(bytes, max_decoded_bytes);
  if (starts_with(bytes, kIcoSignature)) return decode_ico(bytes, max_decoded_bytes);
  return failure("The image format could not be determined");
}

weft::Result<ImageResource> read_image_file(const std::filesystem::path& path, size_t max_decoded_bytes) {
  const auto os_failure = [](int error_number) { return weft::fail(weft::os_error_text(error_number)); };
  auto file = weft::open_without_waiting(AT_FDCWD, path.c_str(), O_RDONLY);
  if (!file) return os_failure(file.error());
  // fstat on the opened descriptor judges the file actually opened, not whatever the path names at
  // a second lookup.
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return os_failure(errno);
  // Only a regular file holds an image: a FIFO may never give a byte, a device never end.
  if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return os_failure(ENOTSUP);
  // This read is capped by kMaxDecodedBytes, not by the caller's max_decoded_bytes; the caller's
  // limit applies to the decoding below.
  auto bytes = weft::read_to_end(file->get(), kMaxDecodedBytes);
  if (!bytes) return os_failure(bytes.error());
  return decode_image(*bytes, max_decoded_bytes);
}

weft::Result<ImageResource> raw_rgba_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
  // A picture without pixels is no image: the toolkits that draw icons refuse to make one.
  if (width == 0 || height == 0)
    return weft::fail("invalid image: a " + std::to_string(width) + " x " + std::to_string(height) +
                         " image has no pixels; its width and height must be above zero");
  // The expected size is computed in 64 bits, so 65536 x 65536 gives 17179869184 bytes instead of
  // wrapping. A buffer of any other length is refused.
  const uint64_t needed = static_cast<uint64_t>(width) * height * 4;
  if (rgba.size() != needed)
    return weft::fail("invalid image: " + std::to_string(rgba.size()) + " bytes of RGBA data do not make a " +
                         std::to_string(width) + " x " + std::to_string(height) + " image, which needs " +
                         std::to_string(needed));
  return ImageResource(std::move(rgba), width, height);
}

}  // namespace weft::image
