#pragma once
// The image argument that pages pass: a file path, the bytes of an image file, the resource id of
// an image, or raw RGBA pixels with their size.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "image/image_resource.hpp"
#include "shell/resource_table.hpp"

namespace weft::image {

struct ImagePath {
  std::string path;
};
struct EncodedImage {
  std::vector<uint8_t> bytes;
};
struct ImageId {
  uint32_t rid = 0;
};
struct RawRgba {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

using JsImage = std::variant<ImagePath, EncodedImage, ImageId, RawRgba>;

// "data did not match any variant of untagged enum JsImage"
inline constexpr std::string_view kJsImageMismatch = "data did not match any variant of untagged enum JsImage";

// The forms are tried in the order above; a value of none of them gives kJsImageMismatch.
weft::Result<JsImage> read_js_image(const nlohmann::json& value);

// The image the argument stands for: a path is read and decoded, bytes are decoded, an id is
// looked up among the images of `images` (the calling web view's table), raw pixels are taken as
// they are once their length fits the size.
weft::Result<std::shared_ptr<const ImageResource>> resolve_js_image(const JsImage& image,
                                                                      const shell::ResourceTable& images);

}  // namespace weft::image
