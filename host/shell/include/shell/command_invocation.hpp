#pragma once
// One command call from a page, as a command handler receives it: the message (who called, the
// command, its payload and headers), the reply sink with the call's callback ids, and the grants
// that admitted the call.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/access_table.hpp"
#include "platform/scheme.hpp"

namespace weft::shell {

using RawBytes = std::vector<uint8_t>;

// What a call carries: a JSON value (the arguments object) or raw bytes.
using CommandPayload = std::variant<nlohmann::json, RawBytes>;

// Serialized JSON text, kept apart from raw bytes so that a reply says which of the two it is.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};

// The body of an answer or of a channel message.
using ReplyBody = std::variant<JsonText, RawBytes>;

// Compact JSON text of a value. Text that is not UTF-8 is written with U+FFFD in its place, so
// that serializing never fails.
template <class Json>
std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An answer to a call: success with a body, or failure with a JSON value (the body's text).
struct CommandReply {
  bool ok = true;
  ReplyBody body;
};

// The one-shot, lock-guarded reply sink of a call. Copies share one slot: the first answer takes
// the delivery and runs it; later answers do nothing. Usable from any thread.
class ReplySink {
 public:
  using Delivery = std::function<void(CommandReply)>;

  ReplySink() = default;
  explicit ReplySink(Delivery delivery) : state_(std::make_shared<State>(std::move(delivery))) {}

  void resolve(const nlohmann::json& value) { answer({true, JsonText{to_json_text(value)}}); }
  // For results whose member order matters. A template, so that resolve(nullptr) and the like
  // stay unambiguous.
  template <class Json>
    requires std::same_as<Json, nlohmann::ordered_json>
  void resolve(const Json& value) {
    answer({true, JsonText{to_json_text(value)}});
  }
  void resolve_raw(RawBytes bytes) { answer({true, std::move(bytes)}); }
  void resolve_json_text(std::string text) { answer({true, JsonText{std::move(text)}}); }
  void reject(const nlohmann::json& value) { answer({false, JsonText{to_json_text(value)}}); }
  // Rejects with an error text, sent as a JSON string.
  void reject_text(std::string_view text) { reject(nlohmann::json(text)); }

  void answer(CommandReply reply) {
    if (!state_) return;
    Delivery delivery;
    {
      std::lock_guard lock(state_->mutex);
      delivery = std::move(state_->delivery);
      state_->delivery = nullptr;
    }
    if (delivery) delivery(std::move(reply));
  }

  // Whether an answer was given (or the sink has no delivery at all).
  bool answered() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->delivery;
  }

 private:
  struct State {
    explicit State(Delivery d) : delivery(std::move(d)) {}
    std::mutex mutex;
    Delivery delivery;
  };
  std::shared_ptr<State> state_;
};

using CommandGrants = std::vector<weft::access::CommandGrant>;

struct CommandInvocation {
  // The message.
  std::string command;        // for a service command the part after "|", else the whole name
  std::string window_label;   // the calling page's window
  std::string webview_label;  // and web view
  CommandPayload payload = nlohmann::json::object();
  platform::HeaderList headers;  // the request's headers (the fallback road: the call's options.headers)

  // The responder.
  std::string full_command;  // the name as the page sent it
  uint32_t callback = 0;     // success-callback id
  uint32_t error = 0;        // error-callback id
  ReplySink reply;

  // The grants that admitted the call; none when the call was not decided on or nothing matched.
  std::optional<CommandGrants> grants;

  // The first header of this name, compared without regard to ASCII case.
  const std::string* header(std::string_view name) const;
};

}  // namespace weft::shell
