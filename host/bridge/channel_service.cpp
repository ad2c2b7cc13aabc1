/*
 * Serves the page's "fetch" command for channel bodies too large to send inline. It reads the data
 * id from a header, takes the parked body from the shared queue for the calling webview, and
 * replies with it as JSON text or as raw bytes. Any other command returns false.
 */
#include "bridge/channel_service.hpp"

#include <charconv>

#include "bridge/bridge_names.hpp"

namespace weft::bridge {

std::string_view ChannelService::name() const { return kChannelService; }

bool ChannelService::handle_command(const shell::AppHandle&, shell::CommandInvocation& invocation) {
  if (invocation.command != "fetch") return false;
  const std::string* header = invocation.header(kChannelIdHeader);
  uint32_t data_id = 0;
  // The header must be non-empty and all digits; from_chars then rejects values too big for
  // uint32_t.
  bool valid = header && !header->empty() && header->find_first_not_of("0123456789") == std::string::npos;
  if (valid) {
    auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), data_id);
    valid = error == std::errc() && end == header->data() + header->size();
  }
  if (!valid) {
    invocation.reply.reject_text("missing channel id header");
    return true;
  }
  auto body = queue_->take(data_id, invocation.webview_label);
  // An unknown id, a body parked for another webview, or a body already fetched all give "data not
  // found".
  if (!body) {
    invocation.reply.reject_text("data not found");
    return true;
  }
  if (auto* json = std::get_if<shell::JsonText>(&*body)) {
    invocation.reply.resolve_json_text(std::move(json->text));
  } else {
    invocation.reply.resolve_raw(std::move(std::get<shell::RawBytes>(*body)));
  }
  return true;
}

}  // namespace weft::bridge
