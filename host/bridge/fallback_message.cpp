/*
 * Parses the JSON text a page posts on the engine channel into a FallbackMessage, stopping at the
 * first missing or mistyped field with the reader's error text. The fields cmd, callback, error,
 * payload and the invoke key are required. Options may be absent or null, and inside them
 * customProtocolIpcBlocked and headers may each be absent or null.
 */
#include "bridge/fallback_message.hpp"

#include "bridge/arguments.hpp"
#include "bridge/bridge_names.hpp"
#include "bridge/json_reading.hpp"

namespace weft::bridge {

namespace {

// Returns a pointer into `object`, which stays valid only while that JSON value lives.
weft::Result<const nlohmann::json*> required_field(const nlohmann::json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return weft::fail("missing field `" + std::string(name) + "`");
  return &*it;
}

// Callback and error ids must convert to u32, and the conversion's cause becomes the error text.
weft::Result<uint32_t> id_field(const nlohmann::json& object, std::string_view name) {
  auto value = required_field(object, name);
  if (!value) return std::unexpected(value.error());
  return to_u32_value(**value);
}

weft::Result<std::string> text_field(const nlohmann::json& object, std::string_view name) {
  auto value = required_field(object, name);
  if (!value) return std::unexpected(value.error());
  return to_string_value(**value);
}

// Null options leave the defaults in place: not blocked and no headers. A non-object value is a
// type error that names InvokeOptions.
weft::Result<void> read_options(const nlohmann::json& options, FallbackMessage& message) {
  if (options.is_null()) return {};
  if (!options.is_object()) return weft::fail(invalid_type(options, "struct InvokeOptions"));
  if (auto blocked = options.find("customProtocolIpcBlocked"); blocked != options.end() && !blocked->is_null()) {
    auto value = to_bool_value(*blocked);
    if (!value) return std::unexpected(value.error());
    message.custom_protocol_ipc_blocked = *value;
  }
  if (auto headers = options.find("headers"); headers != options.end() && !headers->is_null()) {
    if (!headers->is_object()) return weft::fail(invalid_type(*headers, "a map"));
    // Every header value must be a string. Headers are added in nlohmann::json's object iteration
    // order, which sorts by key.
    for (const auto& [name, value] : headers->items()) {
      auto text = to_string_value(value);
      if (!text) return std::unexpected(text.error());
      message.headers.emplace_back(name, std::move(*text));
    }
  }
  return {};
}

}  // namespace

weft::Result<FallbackMessage> parse_fallback_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  nlohmann::json& object = *parsed;
  // Fields are checked in a fixed order (cmd, callback, error, options, payload, key), so the
  // error names the first failure in that order.
  if (!object.is_object()) return weft::fail(invalid_type(object, "struct Message"));

  FallbackMessage message;
  auto cmd = text_field(object, "cmd");
  if (!cmd) return std::unexpected(cmd.error());
  message.cmd = std::move(*cmd);
  auto callback = id_field(object, "callback");
  if (!callback) return std::unexpected(callback.error());
  message.callback = *callback;
  auto error = id_field(object, "error");
  if (!error) return std::unexpected(error.error());
  message.error = *error;
  if (auto options = object.find("options"); options != object.end()) {
    if (auto read = read_options(*options, message); !read) return std::unexpected(read.error());
  }
  auto payload = object.find("payload");
  // The payload must be present but may hold any JSON value, null included.
  if (payload == object.end()) return weft::fail("missing field `payload`");
  message.payload = std::move(*payload);  // the arguments can be large: moved, not copied
  auto key = text_field(object, kInvokeKeyField);
  if (!key) return std::unexpected(key.error());
  message.invoke_key = std::move(*key);
  return message;
}

}  // namespace weft::bridge
