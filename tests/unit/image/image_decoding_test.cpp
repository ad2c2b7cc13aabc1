/*
 * Tests how bytes and files become RGBA pictures. decode_image takes PNG or ICO bytes, with an
 * optional bound on pixel bytes. read_image_file first checks that the path is a regular file
 * within the size limit, then decodes it. raw_rgba_image checks that the given bytes fill width
 * times height pixels. Decoder failures carry the prefix "failed to process image: ", and file
 * failures use the "(os error N)" form. The last tests read a script-side image argument into one
 * of four forms and resolve each form to an image resource through a resource table.
 */
#include "image/image_decoding.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "image/js_image.hpp"
#include "image_test_support.hpp"

namespace weft::image {
namespace {

using nlohmann::json;
using testing::file_bytes;

// 32 × 32 pixels at four bytes each is 4096 bytes.
TEST(ImageDecoding, APngOf32By32GivesFourBytesAPixel) {
  auto image = decode_image(file_bytes("icons/plumeko32.png"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width(), 32u);
  EXPECT_EQ(image->height(), 32u);
  EXPECT_EQ(image->rgba().size(), 4096u);
}

// The ICO's 128-pixel entry is compared with a separate PNG of the same size, pixel by pixel and
// in the same order.
TEST(ImageDecoding, AnIcoWithABmpEntryGivesTheSamePixelsAsThePngOfThatSize) {
  auto from_ico = decode_image(file_bytes("icons/plumeko.ico"));
  auto from_png = decode_image(file_bytes("icons/plumeko128.png"));
  ASSERT_TRUE(from_ico) << from_ico.error().message;
  ASSERT_TRUE(from_png) << from_png.error().message;
  EXPECT_EQ(from_ico->width(), 128u);
  EXPECT_EQ(from_ico->height(), 128u);
  // Row order and channel order of the BMP entry: compare the visible pixels.
  size_t differing = 0;
  for (size_t i = 0; i < from_png->rgba().size(); i += 4) {
    // Pixels transparent in both pictures are skipped, since their colour channels show nothing.
    // Visible channels may differ by up to 2.
    if (from_png->rgba()[i + 3] == 0 && from_ico->rgba()[i + 3] == 0) continue;
    for (size_t c = 0; c < 4; ++c)
      if (std::abs(int(from_png->rgba()[i + c]) - int(from_ico->rgba()[i + c])) > 2) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

// The PNG is wrapped as the single 32 × 32, 32-bit entry of an ICO, and must decode to exactly the
// pixels of the bare PNG.
TEST(ImageDecoding, AnIcoWithAPngEntry) {
  const auto png = file_bytes("icons/plumeko32.png");
  auto from_ico = decode_image(testing::ico_with_entry(png, 32, 32, 32));
  ASSERT_TRUE(from_ico) << from_ico.error().message;
  EXPECT_EQ(from_ico->rgba(), decode_image(png)->rgba());
}

TEST(ImageDecoding, PicturesWithoutAlphaBecomeOpaqueRgba) {
  // A 3 × 2 RGB picture becomes 24 bytes, each pixel 10, 20, 30 with alpha 255 added.
  auto image = decode_image(testing::rgb_png(3, 2, 10, 20, 30));
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->rgba().size(), 3u * 2 * 4);
  for (size_t i = 0; i < image->rgba().size(); i += 4)
    EXPECT_EQ(std::vector<uint8_t>(image->rgba().begin() + i, image->rgba().begin() + i + 4),
              (std::vector<uint8_t>{10, 20, 30, 255}));
}

// Text, empty input and a JPEG header all give the same fixed message, because none is recognized
// as PNG or ICO.
TEST(ImageDecoding, FailuresNameTheReason) {
  const std::string text = "just some text, not a picture\n";
  EXPECT_EQ(decode_image(std::vector<uint8_t>(text.begin(), text.end())).error().message,
            "failed to process image: The image format could not be determined");
  EXPECT_EQ(decode_image({}).error().message, "failed to process image: The image format could not be determined");
  // A JPEG is told by its content too, and this desktop decodes PNG and ICO only.
  EXPECT_EQ(decode_image(std::vector<uint8_t>{0xff, 0xd8, 0xff, 0xe0, 0, 0x10}).error().message,
            "failed to process image: The image format could not be determined");

  auto png = file_bytes("icons/plumeko32.png");
  // Half a PNG is still recognized as a PNG but fails inside the decoder. Only the prefix is
  // fixed, followed by a reason the decoder supplies.
  png.resize(png.size() / 2);
  auto cut = decode_image(png);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message.starts_with("failed to process image: ")) << cut.error().message;
  EXPECT_GT(cut.error().message.size(), std::string("failed to process image: ").size());
}

TEST(ImageDecoding, FilesAreReadWhole) {
  auto image = read_image_file(std::string(KEYLOFT_SOURCE_DIR) + "/icons/plumeko128.png");
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->rgba().size(), 128u * 128 * 4);
  EXPECT_EQ(read_image_file("/nonexistent/picture.png").error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(read_image_file("/").error().message, "Is a directory (os error 21)");
}

// Only a regular file is read, and one larger than a decoded picture may be is refused before a
// byte of it is read: a device would give bytes without end, and the sparse file below would be
// read whole (512 MiB of zeros) only to be found no picture.
TEST(ImageDecoding, OnlyRegularFilesNoLargerThanThePixelLimitAreRead) {
  // The folder name carries the process id, so runs on the same machine do not share it.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("image-read-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto huge = folder / "huge.png";
  {
    auto png = file_bytes("icons/plumeko32.png");
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  // One byte over the limit, so the size check alone must refuse the file.
  std::filesystem::resize_file(huge, kMaxDecodedBytes + 1);  // sparse: costs no disk

  // Character devices are refused as unsupported, and the oversized regular file as too large.
  const struct {
    std::string path;
    std::string refusal;
  } cases[] = {
      {"/dev/null", "Operation not supported (os error 95)"},
      {"/dev/zero", "Operation not supported (os error 95)"},
      {huge.string(), "File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    auto read = read_image_file(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message, c.refusal) << c.path;
  }
  std::filesystem::remove_all(folder);
}

// The bound is inclusive. For the plain PNG, 32 × 32 × 4 = 4096 decodes and 4095 is refused with
// the memory-limit message. The ICO cases check that the bound is applied to the entry's pixels
// too.
TEST(ImageDecoding, PicturesLargerThanTheirBoundAreRefusedBeforeTheirPixelsAreMade) {
  const auto png = file_bytes("icons/plumeko32.png");
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    size_t pixel_bytes;
  } cases[] = {
      {"png", png, 32 * 32 * 4},
      {"ico with a bmp entry", file_bytes("icons/plumeko.ico"), 128 * 128 * 4},
      {"ico with a png entry", testing::ico_with_entry(png, 32, 32, 32), 32 * 32 * 4},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(decode_image(c.file, c.pixel_bytes)) << c.name;
    auto refused = decode_image(c.file, c.pixel_bytes - 1);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, "failed to process image: Memory limit exceeded") << c.name;
  }
}

// 2 × 3 × 4 = 24 bytes fills the picture exactly, and 23 is one short. A 65536 × 65536 picture
// would need 2^34 bytes against the 4 given, and is refused as well.
TEST(ImageDecoding, RawPixelsMustFillTheirSize) {
  EXPECT_TRUE(raw_rgba_image(std::vector<uint8_t>(2 * 3 * 4), 2, 3));
  EXPECT_FALSE(raw_rgba_image(std::vector<uint8_t>(23), 2, 3));
  EXPECT_FALSE(raw_rgba_image(std::vector<uint8_t>(4), 0x10000, 0x10000));
  // A picture without pixels is refused too, whatever bytes come with it.
  for (auto [width, height] : {std::pair{0u, 0u}, {0u, 5u}, {5u, 0u}}) {
    auto refused = raw_rgba_image({}, width, height);
    ASSERT_FALSE(refused) << width << " x " << height;
    EXPECT_EQ(refused.error().message, "invalid image: a " + std::to_string(width) + " x " + std::to_string(height) +
                                           " image has no pixels; its width and height must be above zero");
  }
}

// A string is read as a path, an array of numbers as encoded bytes, an integer as a resource id,
// and an object with rgba, width and height as raw pixels.
TEST(JsImageArgument, FormsAreTriedInOrder) {
  EXPECT_EQ(std::get<ImagePath>(*read_js_image(json("icon.png"))).path, "icon.png");
  EXPECT_EQ(std::get<EncodedImage>(*read_js_image(json::array({137, 80, 78}))).bytes, (std::vector<uint8_t>{137, 80, 78}));
  EXPECT_EQ(std::get<ImageId>(*read_js_image(json(7))).rid, 7u);
  auto raw = read_js_image(json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<RawRgba>(*raw).rgba, (std::vector<uint8_t>{1, 2, 3, 4}));

  // The rejected values are: null, a bool, a negative number, a fraction, 2^32 (past a 32-bit id),
  // a byte of 256, an array of text, an empty object, an object without height, and rgba given as
  // text. Every one of them gets the single untagged-variant message.
  for (const json& bad : {json(nullptr), json(true), json(-1), json(1.5), json(4294967296), json::array({256}),
                          json::array({"a"}), json::object(), json{{"rgba", {1}}, {"width", 1}},
                          json{{"rgba", "x"}, {"width", 1}, {"height", 1}}}) {
    auto read = read_js_image(bad);
    ASSERT_FALSE(read) << bad.dump();
    EXPECT_EQ(read.error().message, "data did not match any variant of untagged enum JsImage");
  }
}

// An id is looked up in the table, and the next, unused id gives the invalid-id message. A path is
// read as a file, bytes are decoded, and raw pixels must fill their size: 3 bytes for a 2 × 1
// picture that needs 8 are refused.
TEST(JsImageArgument, ResolvesEachForm) {
  shell::ResourceTable images;
  // A one-pixel resource whose four bytes are all 9, added to the table to get an id.
  const uint32_t rid = images.add(std::make_shared<ImageResource>(std::vector<uint8_t>(4, 9), 1, 1));

  auto by_id = resolve_js_image(ImageId{rid}, images);
  ASSERT_TRUE(by_id);
  EXPECT_EQ((*by_id)->rgba(), std::vector<uint8_t>(4, 9));
  EXPECT_EQ(resolve_js_image(ImageId{rid + 1}, images).error().message,
            "The resource id " + std::to_string(rid + 1) + " is invalid.");

  auto by_path = resolve_js_image(ImagePath{std::string(KEYLOFT_SOURCE_DIR) + "/icons/plumeko32.png"}, images);
  ASSERT_TRUE(by_path);
  EXPECT_EQ((*by_path)->width(), 32u);
  EXPECT_EQ(resolve_js_image(ImagePath{"/nonexistent.png"}, images).error().message,
            "No such file or directory (os error 2)");

  auto by_bytes = resolve_js_image(EncodedImage{file_bytes("icons/plumeko32.png")}, images);
  ASSERT_TRUE(by_bytes);
  EXPECT_EQ((*by_bytes)->height(), 32u);

  auto raw = resolve_js_image(RawRgba{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}, images);
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)->rgba(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(resolve_js_image(RawRgba{{1, 2, 3}, 2, 1}, images));
}

}  // namespace
}  // namespace weft::image
