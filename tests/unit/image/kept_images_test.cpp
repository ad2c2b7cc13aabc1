// The bound on what the images of one web view's table may hold together.

#include "image/kept_images.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "image/image_decoding.hpp"

namespace weft::image {
namespace {

std::shared_ptr<ImageResource> image_of(size_t pixels) {
  return std::make_shared<ImageResource>(std::vector<uint8_t>(pixels * 4), static_cast<uint32_t>(pixels), 1);
}

struct OtherResource final : shell::Resource {};

TEST(KeptImages, ImagesAreKeptUpToTheLimitAndClosingOneMakesRoom) {
  constexpr size_t kLimit = 400;
  shell::ResourceTable table;
  table.add(std::make_shared<OtherResource>());  // what is not an image does not count
  EXPECT_EQ(room_for_image(table, kLimit), kLimit);

  auto first = keep_image(table, image_of(60), kLimit);
  ASSERT_TRUE(first);
  EXPECT_EQ(room_for_image(table, kLimit), 160u);
  ASSERT_TRUE(keep_image(table, image_of(40), kLimit));
  EXPECT_EQ(room_for_image(table, kLimit), 0u);

  auto refused = keep_image(table, image_of(1), kLimit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failed to process image: Memory limit exceeded");
  EXPECT_EQ(table.entries().size(), 3u) << "the refused image is not in the table";

  ASSERT_TRUE(table.close(*first));
  EXPECT_EQ(room_for_image(table, kLimit), 240u);
  EXPECT_TRUE(keep_image(table, image_of(60), kLimit));
  EXPECT_FALSE(keep_image(table, image_of(1), kLimit));
}

TEST(KeptImages, TheRoomADecoderIsGivenIsNeverMoreThanOnePictureMayTake) {
  shell::ResourceTable table;
  EXPECT_EQ(room_for_image(table), kMaxDecodedBytes);
}

// Images kept from many threads at once never pass the limit together: the check and the adding
// are one step.
TEST(KeptImages, ImagesKeptFromManyThreadsAtOnceStayWithinTheLimit) {
  constexpr size_t kLimit = 64 * 4;
  shell::ResourceTable table;
  std::atomic<int> kept{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (keep_image(table, image_of(1), kLimit)) ++kept;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(kept.load(), 64);
  EXPECT_EQ(table.entries().size(), 64u);
}

}  // namespace
}  // namespace weft::image
