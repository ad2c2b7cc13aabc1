/*
 * Sums the pixel bytes of the image resources in a web view's table to give the room left under a
 * shared limit, and adds an image only when it still fits.
 */
#include "image/kept_images.hpp"

#include <algorithm>
#include <string>

#include "image/image_decoding.hpp"

namespace weft::image {

namespace {

// The bytes of pixels of the images among a table's entries (pairs of id and resource).
template <class Entries>
size_t image_bytes(const Entries& entries) {
  size_t total = 0;
  for (const auto& [id, resource] : entries)
    if (const auto* image = dynamic_cast<const ImageResource*>(resource.get())) total += image->rgba().size();
  return total;
}

}  // namespace

size_t room_for_image(const shell::ResourceTable& table, size_t limit) {
  const size_t used = image_bytes(table.entries());
  // With a 1 GiB limit and 700 MiB used, the room is min(324 MiB, 512 MiB) = 324 MiB; with 100 MiB
  // used it is capped at 512 MiB.
  return used >= limit ? 0 : std::min(limit - used, kMaxDecodedBytes);
}

weft::Result<uint32_t> keep_image(shell::ResourceTable& table, std::shared_ptr<ImageResource> image, size_t limit) {
  const size_t size = image->rgba().size();
  auto id = table.add_if(std::move(image), [size, limit](const shell::ResourceTable::Entries& entries) {
    // Runs on the entries add_if passes in. The min clamps used bytes to the limit, so the
    // subtraction cannot wrap: with 1100 MiB used the room is 0 and only a zero-byte image passes.
    return size <= limit - std::min(image_bytes(entries), limit);
  });
  if (!id) return weft::fail(std::string(kMemoryLimitText));
  return *id;
}

}  // namespace weft::image
