// The table and the icon that the generator built from the page tree and the bundle icon, as the
// program's context carries them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "asset_encoding.hpp"
#include "program/context/application_context.hpp"
#include "in_memory_asset_table.hpp"

namespace weft::context {
namespace {

using testing::as_string;
using keyloft::context::make_application_context;

// Binary mode keeps the bytes unchanged, so the file compares byte for byte with an unpacked
// asset. A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the application context on first use only. The function-local static lets every test
// share one instance, and the language makes its initialisation run once.
const ApplicationContext& context() {
  static const ApplicationContext instance = make_application_context();
  return instance;
}

// A missing key records a failure and yields an empty string, so callers' comparisons fail instead
// of dereferencing nothing.
std::string unpacked(std::string_view key) {
  auto bytes = context().assets.get_embedded_asset(key);
  EXPECT_TRUE(bytes) << key;
  return bytes ? as_string(*bytes) : std::string();
}

// GIF fields are little-endian: bytes 0x0c 0x02 give 0x020c = 524. PNG fields are big-endian,
// which is why u32be exists alongside it.
uint32_t u16le(const std::string& b, size_t at) { return uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8); }
uint32_t u32be(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint8_t(b[at + 1]) << 16) | (uint8_t(b[at + 2]) << 8) | uint8_t(b[at + 3]);
}

// Keys each built file as "/" plus its path relative to the build root with forward slashes, the
// same form the table uses.
TEST(GeneratedAssets, TableHoldsEveryFileOfThePageTree) {
  const std::filesystem::path root = KEYLOFT_PAGE_BUILD_DIR;
  std::map<std::string, std::string> tree;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root))
    if (file.is_regular_file()) tree["/" + file.path().lexically_relative(root).generic_string()] = read_file(file.path());
  // Checks that the tree holds the expected files, so an empty or wrong build directory cannot
  // pass by both sides being empty.
  for (const char* key : {"/index.html", "/assets/index-qxhO_78O.js", "/assets/logo-COcwZZt_.png",
                          "/assets/rocket-BJolDRZX.gif"})
    EXPECT_TRUE(tree.contains(key)) << key;

  auto iterator = context().assets.iterate_embedded_assets();
  EXPECT_EQ(iterator.remaining(), tree.size());
  std::map<std::string, std::string> table;
  // Each iterated path is looked up and unpacked again, which tests iteration and lookup together.
  // std::map sorts both sides, so slot order does not affect the comparison.
  while (auto item = iterator.next()) {
    auto content = context().assets.get_embedded_asset(item->first);
    ASSERT_TRUE(content) << item->first;
    table[std::string(item->first)] = as_string(*content);
  }
  EXPECT_EQ(table, tree);
}

TEST(GeneratedAssets, LookupIsExact) {
  EXPECT_EQ(unpacked("/index.html"), read_file(std::filesystem::path(KEYLOFT_PAGE_BUILD_DIR) / "index.html"));
  // A path without its leading slash and an upper-case path must both miss.
  EXPECT_FALSE(context().assets.get_embedded_asset("index.html"));
  EXPECT_FALSE(context().assets.get_embedded_asset("/INDEX.HTML"));
}

// The generator records one global script hash. It must equal the hash computed here from the
// unpacked script.
TEST(GeneratedAssets, OneGlobalHashSourceForTheScript) {
  std::vector<CspHashEntry> hashes;
  auto iterator = context().assets.embedded_csp_hashes("/index.html");
  while (auto entry = iterator.next()) hashes.push_back(*entry);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].csp_kind, CspKind::Script);
  EXPECT_EQ(hashes[0].csp_source.size(), 53u);
  EXPECT_TRUE(hashes[0].csp_source.starts_with("'sha256-"));
  EXPECT_EQ(hashes[0].csp_source, csp_sha256_source(testing::as_bytes(unpacked("/assets/index-qxhO_78O.js"))));
}

TEST(GeneratedAssets, LogoIsA256SquareRgbaPng) {
  const std::string png = unpacked("/assets/logo-COcwZZt_.png");
  // 33 bytes is the 8-byte signature plus the IHDR chunk: 4 bytes length, 4 bytes type, 13 bytes
  // data and 4 bytes CRC. This covers every offset read below, the last being 28.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // IHDR's type follows the signature and the 4-byte chunk length. Width sits at 16, height at 20,
  // bit depth at 24, colour type at 25 and interlace method at 28.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(u32be(png, 16), 256u);
  EXPECT_EQ(u32be(png, 20), 256u);
  EXPECT_EQ(png[24], 8);   // bits per channel
  EXPECT_EQ(png[25], 6);   // RGBA
  EXPECT_EQ(png[28], 0);   // not interlaced
}

// Walks the blocks of a GIF and returns, per frame, its graphic control extension's packed field
// and delay; also reports the logical screen and the loop count.
struct GifFacts {
  uint32_t width = 0, height = 0;
  // Stays empty unless a NETSCAPE2.0 application extension is present.
  std::optional<uint32_t> loop_count;
  struct Frame {
    // packed and delay come from the graphic control extension just before the frame, or are 0 if
    // it has none.
    uint32_t packed, delay, left, top, width, height;
  };
  std::vector<Frame> frames;
};

GifFacts read_gif(const std::string& gif) {
  GifFacts facts;
  // The logical screen width and height follow the 6-byte signature.
  facts.width = u16le(gif, 6);
  facts.height = u16le(gif, 8);
  // Blocks start after the 6-byte signature and the 7-byte logical screen descriptor.
  size_t at = 13;
  // Flag 0x80 means a global colour table follows, of 3 << (n + 1) bytes for size bits n. For
  // example, n = 7 gives 768 bytes.
  if (gif[10] & 0x80) at += 3u << ((gif[10] & 7) + 1);
  uint32_t packed = 0, delay = 0;
  // Walks data sub-blocks: each starts with a length byte, and a zero length ends the chain. The
  // final increment steps past that zero.
  auto skip_sub_blocks = [&] {
    while (at < gif.size() && gif[at] != 0) at += uint8_t(gif[at]) + 1;
    ++at;
  };
  while (at < gif.size()) {
    const uint8_t introducer = gif[at];
    // 0x3b is the GIF trailer, which ends the walk.
    if (introducer == 0x3b) break;
    if (introducer == 0x21) {
      const uint8_t label = gif[at + 1];
      at += 2;
      // In a graphic control extension, at points to the block size byte. The packed field is at
      // +1 and the delay, in hundredths of a second, at +2.
      if (label == 0xf9) {
        packed = uint8_t(gif[at + 1]);
        delay = u16le(gif, at + 2);
      } else if (label == 0xff && gif.compare(at + 1, 11, "NETSCAPE2.0") == 0) {
        facts.loop_count = u16le(gif, at + 14);
      }
      // The fixed part's size byte reads as a sub-block length, so one walk skips the fixed part
      // and all data together.
      skip_sub_blocks();
    } else if (introducer == 0x2c) {
      // The image descriptor holds little-endian left, top, width and height at +1 to +8, and its
      // flags at +9.
      facts.frames.push_back({packed, delay, u16le(gif, at + 1), u16le(gif, at + 3), u16le(gif, at + 5), u16le(gif, at + 7)});
      const uint8_t flags = gif[at + 9];
      at += 10;
      // A local colour table follows the same size rule as the global one.
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      ++at;  // LZW minimum code size
      skip_sub_blocks();
      // The reset keeps a later frame that lacks its own graphic control extension from inheriting
      // these values.
      packed = delay = 0;
    } else {
      // Stops on an unknown block rather than misreading the rest of the file.
      ADD_FAILURE() << "unexpected GIF block " << int(introducer) << " at " << at;
      break;
    }
  }
  return facts;
}

TEST(GeneratedAssets, RocketIsALoopingGifOf35TransparentFramesLeftInPlace) {
  const std::string gif = unpacked("/assets/rocket-BJolDRZX.gif");
  ASSERT_EQ(gif.substr(0, 6), "GIF89a");
  const GifFacts facts = read_gif(gif);
  EXPECT_EQ(facts.width, 524u);
  EXPECT_EQ(facts.height, 651u);
  // A loop count of 0 means the animation repeats without end.
  EXPECT_EQ(facts.loop_count, 0u);  // without end
  ASSERT_EQ(facts.frames.size(), 35u);
  uint32_t short_frames = 0, long_frames = 0, total_delay = 0;
  for (const auto& frame : facts.frames) {
    // Bit 0 of packed is the transparent-colour flag. Bits 2 to 4 hold the disposal method, and 1
    // there means the frame is left in place.
    EXPECT_TRUE(frame.packed & 1) << "every frame has a transparent colour";
    EXPECT_EQ((frame.packed >> 2) & 7, 1u) << "every frame is left in place";
    // 30 frames of 4 plus 5 frames of 8 give 120 + 40 = 160 hundredths.
    short_frames += frame.delay == 4;
    long_frames += frame.delay == 8;
    total_delay += frame.delay;
  }
  EXPECT_EQ(short_frames, 30u);
  EXPECT_EQ(long_frames, 5u);
  EXPECT_EQ(total_delay, 160u);  // 1.6 s per loop
}

TEST(GeneratedAssets, EveryElementOfTheCardIsADragRegion) {
  const std::string page = unpacked("/index.html");
  // Searching for the literal "<body>" fails if the tag carries any attribute.
  const size_t body = page.find("<body>");
  const size_t end = page.find("</body>");
  ASSERT_NE(body, std::string::npos) << "the body carries no attributes";
  ASSERT_NE(end, std::string::npos);
  // The + 6 skips "<body>" itself.
  const std::string inside = page.substr(body + 6, end - body - 6);
  // Closing tags never match, because '/' is outside [a-z0-9]. Group 1 is the tag name and group 2
  // the attribute text.
  const std::regex start_tag("<([a-z0-9]+)([^>]*)>");
  std::vector<std::string> elements;
  for (auto it = std::sregex_iterator(inside.begin(), inside.end(), start_tag); it != std::sregex_iterator(); ++it) {
    elements.push_back((*it)[1]);
    // The attribute must appear after a space and without '=', so it is a bare boolean attribute.
    EXPECT_NE((*it)[2].str().find(" data-weft-drag-region"), std::string::npos) << (*it)[0];
    EXPECT_EQ((*it)[2].str().find("data-weft-drag-region="), std::string::npos) << "the attribute has no value";
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"div", "div", "img", "div", "img", "h1"}));
  // The page must load the bundle through this exact module script tag.
  EXPECT_NE(page.find("<script type=\"module\" crossorigin src=\"/assets/index-qxhO_78O.js\"></script>"), std::string::npos);
}

TEST(GeneratedAssets, DefaultWindowIconIsThe128SquareOfTheIcoFile) {
  ASSERT_TRUE(context().default_window_icon);
  const Image& icon = *context().default_window_icon;
  EXPECT_EQ(icon.width, 128u);
  EXPECT_EQ(icon.height, 128u);
  // 65536 bytes is 128 × 128 pixels × 4 bytes.
  ASSERT_EQ(icon.rgba.size(), 65536u);
  // Pixels are top-down and row-major, and alpha is the fourth byte of each.
  auto alpha = [&](uint32_t x, uint32_t y) { return icon.rgba[(y * 128 + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0u, 0u}, {127u, 0u}, {0u, 127u}, {127u, 127u}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(64, 20), 255);
  // Transparent corners, fading over a few pixels: the icon's transparency is fixed.
  size_t transparent = 0, opaque = 0;
  // Starting at 3 and stepping by 4 visits only the alpha bytes.
  for (size_t i = 3; i < icon.rgba.size(); i += 4) {
    transparent += icon.rgba[i] == 0;
    opaque += icon.rgba[i] == 255;
  }
  // The two counts cover 15,939 of 16,384 pixels; the other 445 are partly transparent.
  EXPECT_EQ(transparent, 442u);
  EXPECT_EQ(opaque, 15497u);

  // The .ico was made from plumeko128.png; an independent PNG decoder must give the same pixels.
  GError* error = nullptr;
  // gdk-pixbuf decodes the source PNG independently of the icon decoder.
  GdkPixbuf* png = gdk_pixbuf_new_from_file(KEYLOFT_SOURCE_DIR "/icons/plumeko128.png", &error);
  ASSERT_NE(png, nullptr) << (error ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_width(png), 128);
  // With alpha, each pixel has 4 bytes and each row 512. The rowstride may be larger because of
  // padding, so rows are compared one at a time.
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
  const int stride = gdk_pixbuf_get_rowstride(png);
  const guchar* pixels = gdk_pixbuf_read_pixels(png);
  size_t differing = 0;
  for (int y = 0; y < 128; ++y)
    differing += !std::equal(pixels + y * stride, pixels + y * stride + 512, icon.rgba.begin() + y * 512);
  EXPECT_EQ(differing, 0u) << "rows that differ";
  g_object_unref(png);
}

}  // namespace
}  // namespace weft::context
