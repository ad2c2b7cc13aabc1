#include "image/image_service.hpp"

#include "bridge/arguments.hpp"
#include "image/image_decoding.hpp"
#include "shell/caller_resources.hpp"

namespace weft::image {

using nlohmann::json;

namespace {

weft::Result<ImageResource> made_image(const shell::CommandInvocation& invocation) {
  const std::string& command = invocation.command;
  if (command == "new") {
    auto rgba = bridge::read_argument(invocation, "rgba", bridge::to_byte_list_value);
    if (!rgba) return std::unexpected(rgba.error());
    auto width = bridge::read_argument(invocation, "width", bridge::to_u32_value);
    if (!width) return std::unexpected(width.error());
    auto height = bridge::read_argument(invocation, "height", bridge::to_u32_value);
    if (!height) return std::unexpected(height.error());
    return raw_rgba_image(std::move(*rgba), *width, *height);
  }
  if (command == "from_bytes") {
    auto bytes = bridge::read_argument(invocation, "bytes", bridge::to_byte_list_value);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_image(*bytes);
  }
  auto path = bridge::read_argument(invocation, "path", bridge::to_string_value);
  if (!path) return std::unexpected(path.error());
  return read_image_file(*path);
}

void answer(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  auto tables = shell::caller_resources(*app, invocation);
  if (!tables) {
    invocation.reply.reject_text("webview not found");
    return;
  }
  const std::string& command = invocation.command;
  if (command == "new" || command == "from_bytes" || command == "from_path") {
    auto image = made_image(invocation);
    if (!image) {
      invocation.reply.reject_text(image.error().message);
      return;
    }
    invocation.reply.resolve(json(tables->webview->add(std::make_shared<ImageResource>(std::move(*image)))));
    return;
  }
  auto rid = bridge::read_argument(invocation, "rid", bridge::to_u32_value);
  if (!rid) {
    invocation.reply.reject_text(rid.error().message);
    return;
  }
  auto image = tables->webview->get_as<ImageResource>(*rid);
  if (!image) {
    invocation.reply.reject_text(shell::invalid_resource_text(*rid));
    return;
  }
  if (command == "rgba") {
    invocation.reply.resolve_raw(image->rgba());
  } else {
    nlohmann::ordered_json size;
    size["width"] = image->width();
    size["height"] = image->height();
    invocation.reply.resolve(size);
  }
}

}  // namespace

bool ImageService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  static constexpr std::string_view kCommands[] = {"new", "from_bytes", "from_path", "rgba", "size"};
  if (std::find(std::begin(kCommands), std::end(kCommands), invocation.command) == std::end(kCommands)) return false;
  answer(app, invocation);
  return true;
}

}  // namespace weft::image
