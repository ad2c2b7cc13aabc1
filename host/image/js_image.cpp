/*
 * Reads a page's image argument into one of four forms and turns any form into a shared, immutable
 * image. read_js_image goes by the JSON kind: a string is a path, an array that converts to bytes
 * is encoded bytes, a number that converts to a u32 is a resource id, and an object is tried as
 * raw pixels. resolve_js_image then reads and decodes, decodes, looks up, or checks the value.
 */
#include "image/js_image.hpp"

#include "bridge/arguments.hpp"
#include "image/image_decoding.hpp"
#include "shell/caller_resources.hpp"

namespace weft::image {

using nlohmann::json;

namespace {

// All three keys must be present and convert; otherwise the value is simply not this form, and
// read_js_image reports the general mismatch. Other keys are ignored.
std::optional<RawRgba> raw_rgba(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto rgba = value.find("rgba");
  auto width = value.find("width");
  auto height = value.find("height");
  if (rgba == value.end() || width == value.end() || height == value.end()) return std::nullopt;
  auto bytes = bridge::to_byte_list_value(*rgba);
  auto w = bridge::to_u32_value(*width);
  auto h = bridge::to_u32_value(*height);
  if (!bytes || !w || !h) return std::nullopt;
  return RawRgba{std::move(*bytes), *w, *h};
}

}  // namespace

weft::Result<JsImage> read_js_image(const json& value) {
  if (value.is_string()) return ImagePath{value.get<std::string>()};
  if (value.is_array()) {
    // An array whose items do not convert falls through to raw_rgba, which refuses non-objects, so
    // it ends as the mismatch.
    if (auto bytes = bridge::to_byte_list_value(value)) return EncodedImage{std::move(*bytes)};
  }
  if (value.is_number()) {
    if (auto rid = bridge::to_u32_value(value)) return ImageId{*rid};
  }
  if (auto raw = raw_rgba(value)) return std::move(*raw);
  return weft::fail(std::string(kJsImageMismatch));
}

weft::Result<std::shared_ptr<const ImageResource>> resolve_js_image(const JsImage& image,
                                                                      const shell::ResourceTable& images) {
  using Out = weft::Result<std::shared_ptr<const ImageResource>>;
  // Wraps a decoded image in a shared pointer to const and passes a decoding error through
  // unchanged.
  auto shared = [](weft::Result<ImageResource> decoded) -> Out {
    if (!decoded) return std::unexpected(decoded.error());
    return std::make_shared<const ImageResource>(std::move(*decoded));
  };
  if (const auto* path = std::get_if<ImagePath>(&image)) return shared(read_image_file(path->path));
  if (const auto* encoded = std::get_if<EncodedImage>(&image)) return shared(decode_image(encoded->bytes));
  if (const auto* id = std::get_if<ImageId>(&image)) {
    auto found = images.get_as<ImageResource>(id->rid);
    // A null lookup result becomes the table's invalid-resource text for that id.
    if (!found) return weft::fail(shell::invalid_resource_text(id->rid));
    return Out(std::move(found));
  }
  // The other three forms all returned above, so this get cannot fail.
  const auto& raw = std::get<RawRgba>(image);
  return shared(raw_rgba_image(raw.rgba, raw.width, raw.height));
}

}  // namespace weft::image
