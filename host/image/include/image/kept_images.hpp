#pragma once
// The bound on what the images one web view keeps in its resource table may hold together.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "image/image_resource.hpp"
#include "shell/resource_table.hpp"

namespace weft::image {

// The most bytes of pixels that the images in one web view's table may hold together: two
// pictures of the largest size the decoders make (kMaxDecodedBytes), or any number of smaller
// ones (an icon takes kilobytes). Past it an image is refused with kMemoryLimitText.
inline constexpr size_t kKeptImagesLimit = size_t{1} << 30;

// What one more image may still take in that table (at most kMaxDecodedBytes): the bound a
// decoder is given, so that a picture too large to be kept is refused before its pixels are made.
size_t room_for_image(const shell::ResourceTable& table, size_t limit = kKeptImagesLimit);

// Adds the image to the table and gives its id, unless the table's images would then hold more
// than `limit`; the check and the adding are one step under the table's lock.
weft::Result<uint32_t> keep_image(shell::ResourceTable& table, std::shared_ptr<ImageResource> image,
                                     size_t limit = kKeptImagesLimit);

}  // namespace weft::image
