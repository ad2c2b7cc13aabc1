/*
 * Delivers messages from the host to a page over channels. A body that fits inline is sent inside
 * a script evaluated in the webview. A larger body is parked in ChannelDataIpcQueue under a fresh
 * id, and the script tells the page to fetch it; ChannelService's "fetch" command then takes it
 * out. A Channel numbers its messages and, when destroyed, sends an end script carrying that
 * count. channel_argument parses the page's channel string and binds a Channel to the calling
 * webview.
 */
#include "bridge/channel.hpp"

#include <charconv>

#include "bridge/arguments.hpp"
#include "bridge/bridge_names.hpp"
#include "bridge/channel_service.hpp"
#include "bridge/reply_scripts.hpp"

namespace weft::bridge {

namespace {
weft::Result<void> evaluate(shell::App& app, const std::string& webview_label, std::string script) {
  // A failed evaluation is reported as the webview being gone.
  if (!app.evaluate_script(webview_label, std::move(script)))
    return weft::fail("failed to send a channel message: the webview `" + webview_label + "` is gone");
  return {};
}
}  // namespace

uint32_t ChannelDataIpcQueue::push(shell::ReplyBody body, std::string webview_label) {
  // The atomic counter gives each push its own id without holding the lock. The entry also records
  // the webview that may take it.
  const uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  bodies_.insert_or_assign(id, Entry{std::move(body), std::move(webview_label)});
  return id;
}

std::optional<shell::ReplyBody> ChannelDataIpcQueue::take(uint32_t data_id, std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(data_id);
  // A request from another webview, or a second take of the same id, gets nothing.
  if (it == bodies_.end() || it->second.webview_label != webview_label) return std::nullopt;
  // The body is removed as it is taken, so each parked body can be fetched only once.
  shell::ReplyBody body = std::move(it->second.body);
  bodies_.erase(it);
  return body;
}

size_t ChannelDataIpcQueue::size() const {
  std::lock_guard lock(mutex_);
  return bodies_.size();
}

Channel::Channel(std::weak_ptr<shell::App> app, std::string webview_label, uint32_t id,
                 std::shared_ptr<ChannelDataIpcQueue> queue)
    : app_(std::move(app)), webview_label_(std::move(webview_label)), id_(id), queue_(std::move(queue)) {}

Channel::~Channel() {
  // The end script carries the number of indices handed out, which is sent only if the app still
  // exists; a failure here is ignored.
  if (auto app = app_.lock()) (void)evaluate(*app, webview_label_, channel_end_script(id_, next_index_.load()));
}

weft::Result<void> Channel::send(shell::ReplyBody body) {
  auto app = app_.lock();
  if (!app) return weft::fail("failed to send a channel message: the application is gone");
  // The index is taken before the inline-or-queue choice, so both kinds of message share one
  // sequence. For example, message 0 may go inline while message 1 is fetched.
  const uint32_t index = next_index_.fetch_add(1);
  if (fits_inline(body)) return evaluate(*app, webview_label_, channel_message_script(id_, body, index));
  const uint32_t data_id = queue_->push(std::move(body), webview_label_);
  return evaluate(*app, webview_label_, channel_fetch_script(id_, data_id, index));
}

// A one-shot message goes to a single frame and carries no index.
weft::Result<void> send_over_oneshot_channel(shell::App& app, const std::string& webview_label,
                                                platform::FrameDocument frame, uint32_t id, shell::ReplyBody body,
                                                ChannelDataIpcQueue& queue) {
  std::string script;
  if (fits_inline(body)) {
    script = oneshot_message_script(id, body);
  } else {
    const uint32_t data_id = queue.push(std::move(body), webview_label);
    script = oneshot_fetch_script(id, data_id);
  }
  if (!app.evaluate_script_in_frame(webview_label, frame, std::move(script)))
    return weft::fail("failed to send a channel message: the webview `" + webview_label + "` is gone");
  return {};
}

weft::Result<uint32_t> parse_channel_argument(std::string_view text) {
  if (!text.starts_with(kChannelArgumentPrefix)) return weft::fail("invalid channel string");
  text.remove_prefix(kChannelArgumentPrefix.size());
  uint32_t id = 0;
  // The channel id must be all digits after the prefix. Prefix plus "42" gives 42; an empty id,
  // "4x" or "+4" fails; an id too big for uint32_t fails through from_chars.
  const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (!digits_only || error != std::errc() || end != text.data() + text.size()) return weft::fail("invalid channel ID");
  return id;
}

std::shared_ptr<ChannelDataIpcQueue> channel_data_queue(const shell::App& app) {
  // The first built-in service that is a ChannelService supplies the queue; without one the result
  // is nullptr.
  for (const auto& service : app.builtin_services())
    if (auto channels = std::dynamic_pointer_cast<ChannelService>(service)) return channels->queue();
  return nullptr;
}

weft::Result<std::shared_ptr<Channel>> channel_argument(const shell::AppHandle& app,
                                                           const shell::CommandInvocation& invocation,
                                                           std::string_view key) {
  auto text = read_argument(invocation, key, &to_string_value);
  if (!text) return std::unexpected(text.error());
  auto id = parse_channel_argument(*text);
  if (!id) return weft::fail(argument_error(key, invocation.command, id.error().message));
  auto queue = channel_data_queue(*app);
  if (!queue) return weft::fail(argument_error(key, invocation.command, "the channel service is not running"));
  // The Channel is bound to the invoking webview's label, so its messages go back to the page that
  // passed the channel.
  return std::make_shared<Channel>(app, invocation.webview_label, *id, std::move(queue));
}

}  // namespace weft::bridge
