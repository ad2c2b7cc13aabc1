/*
 * Answers the image commands of pages. new, from_bytes and from_path each make an image, keep it
 * in the calling web view's resource table and answer its id; rgba and size look up a kept image
 * by rid. handle_command claims only the five names and passes them to answer, which first finds
 * the caller's tables. from_path reads and decodes on the shell's task workers and replies from
 * there, while the other commands answer on the calling thread.
 */
#include "image/image_service.hpp"

#include "bridge/arguments.hpp"
#include "image/image_decoding.hpp"
#include "image/kept_images.hpp"
#include "shell/caller_resources.hpp"

namespace weft::image {

using nlohmann::json;

namespace {

// Keeps the made image in the calling web view's table and answers its id, or the failure.
void answer_kept(shell::ReplySink& reply, shell::ResourceTable& table, weft::Result<ImageResource> image) {
  // A failed decode or a failed keep is sent back as a rejection with its message; otherwise the
  // id from keep_image resolves the call.
  if (!image) {
    reply.reject_text(image.error().message);
    return;
  }
  auto kept = keep_image(table, std::make_shared<ImageResource>(std::move(*image)));
  if (!kept) {
    reply.reject_text(kept.error().message);
    return;
  }
  reply.resolve(json(*kept));
}

// "new" and "from_bytes": the pixels or the encoded bytes came with the call.
weft::Result<ImageResource> image_from_arguments(const shell::CommandInvocation& invocation,
                                                    const shell::ResourceTable& table) {
  // new takes raw pixels, whose width and height raw_rgba_image checks against the byte count. Any
  // other command reaching here is from_bytes, decoded within the room the caller's table has left
  // for images.
  if (invocation.command == "new") {
    auto rgba = bridge::read_argument(invocation, "rgba", bridge::to_byte_list_value);
    if (!rgba) return std::unexpected(rgba.error());
    auto width = bridge::read_argument(invocation, "width", bridge::to_u32_value);
    if (!width) return std::unexpected(width.error());
    auto height = bridge::read_argument(invocation, "height", bridge::to_u32_value);
    if (!height) return std::unexpected(height.error());
    return raw_rgba_image(std::move(*rgba), *width, *height);
  }
  auto bytes = bridge::read_argument(invocation, "bytes", bridge::to_byte_list_value);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_image(*bytes, room_for_image(table));
}

void answer(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  auto tables = shell::caller_resources(*app, invocation);
  if (!tables) {
    invocation.reply.reject_text("webview not found");
    return;
  }
  const std::string& command = invocation.command;
  if (command == "from_path") {
    auto path = bridge::read_argument(invocation, "path", bridge::to_string_value);
    if (!path) {
      invocation.reply.reject_text(path.error().message);
      return;
    }
    // Reading a file may wait on a slow disk: it runs on the shell's workers, never on the main
    // thread, whose windows would all stand still meanwhile.
    app->tasks().spawn([reply = invocation.reply, table = tables->webview, path = std::move(*path)]() mutable {
      answer_kept(reply, *table, read_image_file(path, room_for_image(*table)));
    });
    return;
  }
  if (command == "new" || command == "from_bytes") {
    answer_kept(invocation.reply, *tables->webview, image_from_arguments(invocation, *tables->webview));
    return;
  }
  // Any command left here is rgba or size, and both name a kept image by rid; an id that yields no
  // image in this web view's table is refused.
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
    // rgba answers with the raw pixel bytes; size answers a JSON object with width first, then
    // height, as ordered_json keeps insertion order.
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
  // A command outside the five names returns false as not handled, and answer is not reached.
  if (std::find(std::begin(kCommands), std::end(kCommands), invocation.command) == std::end(kCommands)) return false;
  answer(app, invocation);
  return true;
}

}  // namespace weft::image
