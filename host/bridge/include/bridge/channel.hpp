#pragma once
// Channels: results that reach a page in pieces. A host-side channel evaluates one script per
// message in the page; bodies too large to travel inside a script wait in ChannelDataIpcQueue
// until the page fetches them with the channel service's fetch command.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "shell/app.hpp"
#include "shell/command_invocation.hpp"

namespace weft::bridge {

// Queued channel bodies by data id; one per process, owned by the channel service. Each body
// belongs to the web view it was queued for: data ids count up from 0, so any page could name
// another window's, and only the owner may take it.
class ChannelDataIpcQueue {
 public:
  // Stores the body for that web view under the next data id (0 first) and returns the id.
  uint32_t push(shell::ReplyBody body, std::string webview_label);
  // Removes and returns the body when it was queued for this web view; none when nothing is
  // queued under the id for it (another web view's body stays queued).
  std::optional<shell::ReplyBody> take(uint32_t data_id, std::string_view webview_label);
  size_t size() const;

 private:
  struct Entry {
    shell::ReplyBody body;
    std::string webview_label;
  };
  std::atomic<uint32_t> next_id_{0};
  mutable std::mutex mutex_;  // guards bodies_
  std::map<uint32_t, Entry> bodies_;
};

// The host side of a page channel: messages carry increasing indices from 0; destroying the
// channel sends the end marker with the number of messages sent. Usable from any thread.
class Channel {
 public:
  Channel(std::weak_ptr<shell::App> app, std::string webview_label, uint32_t id,
          std::shared_ptr<ChannelDataIpcQueue> queue);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  uint32_t id() const { return id_; }
  const std::string& webview_label() const { return webview_label_; }

  // Sends one message; fails when the page's web view is gone.
  weft::Result<void> send(shell::ReplyBody body);
  weft::Result<void> send_json(const nlohmann::json& value) {
    return send(shell::JsonText{shell::to_json_text(value)});
  }

 private:
  std::weak_ptr<shell::App> app_;
  std::string webview_label_;
  uint32_t id_;
  std::shared_ptr<ChannelDataIpcQueue> queue_;
  std::atomic<uint32_t> next_index_{0};
};

// Sends one value over a one-shot callback channel to one document of a frame of the web view:
// window["_<id>"] is called with the value itself (inline, or fetched when large). Fails when
// the web view is gone.
weft::Result<void> send_over_oneshot_channel(shell::App& app, const std::string& webview_label,
                                                platform::FrameDocument frame, uint32_t id, shell::ReplyBody body,
                                                ChannelDataIpcQueue& queue);

// "__CHANNEL__:<id>" → id. Errors: "invalid channel string", "invalid channel ID".
weft::Result<uint32_t> parse_channel_argument(std::string_view text);

// The channel data queue of the application's channel service.
std::shared_ptr<ChannelDataIpcQueue> channel_data_queue(const shell::App& app);

// Reads a page channel passed as the argument `key` and makes its host side for the calling web
// view. Errors are argument-error texts.
weft::Result<std::shared_ptr<Channel>> channel_argument(const shell::AppHandle& app,
                                                           const shell::CommandInvocation& invocation,
                                                           std::string_view key);

}  // namespace weft::bridge
