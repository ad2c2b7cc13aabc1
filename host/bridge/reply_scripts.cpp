/*
 * Builds the JavaScript expressions the host evaluates in a page to answer it. Callback scripts
 * call window['_<id>'] when it exists and otherwise log a warning. The fallback variants share
 * json_parse_escapes, so each buffer is reserved once at its final size. Channel scripts either
 * carry a small body inline or fetch a large one through the page's internal invoke and hand the
 * response to the callback.
 */
#include "bridge/reply_scripts.hpp"

#include <optional>

#include "bridge/bridge_names.hpp"

namespace weft::bridge {

namespace {

// Bracket access with a quoted key: id 7 gives window['_7'].
std::string callback_expression(uint32_t id) { return "window['_" + std::to_string(id) + "']"; }

// The expression that evaluates to an inline body: JSON as it is, bytes as an ArrayBuffer.
std::string inline_value(const shell::ReplyBody& body) {
  // JSON text is pasted unchanged, so it must already be valid JSON; bytes become a Uint8Array
  // literal whose ArrayBuffer is passed.
  if (const auto* json = std::get_if<shell::JsonText>(&body)) return json->text;
  return "new Uint8Array(" + bytes_as_json_array(std::get<shell::RawBytes>(body)) + ").buffer";
}

// invoke(fetch command, null, { headers: { <channel-id header>: '<data id>' } }).then(<on_response>)
std::string fetch_expression(uint32_t data_id, std::string_view on_response) {
  std::string script = "window.__WEFT_INTERNALS__.invoke('";
  script += kChannelFetchCommand;
  script += "', null, { headers: { '";
  script += kChannelIdHeader;
  // The data id travels as a string header value; the trailing .catch logs a failed fetch to the
  // console.
  script += "': '" + std::to_string(data_id) + "' } }).then((response) => ";
  script += on_response;
  script += ").catch(console.error)";
  return script;
}

}  // namespace

std::string missing_callback_warning(uint32_t id) {
  return "weft: no callback with id " + std::to_string(id) + " (the page may have reloaded while the host was answering)";
}

namespace {

constexpr std::string_view kJsonParseOpen = "JSON.parse('";
constexpr std::string_view kJsonParseClose = "')";

// The number of characters that the JSON.parse form escapes, or none when the text is used as
// it is.
std::optional<size_t> json_parse_escapes(std::string_view json_text) {
  // Only texts longer than kJsonParseThreshold that start with '{' or '[' are wrapped: a
  // 10240-character object stays as it is, a 10241-character one is wrapped. The size test also
  // keeps front() off an empty text.
  if (json_text.size() <= kJsonParseThreshold || !(json_text.front() == '{' || json_text.front() == '[')) return std::nullopt;
  size_t escapes = 0;
  // Each backslash and single quote gains one backslash inside the single-quoted literal, which is
  // exactly how much the text grows.
  for (char c : json_text)
    if (c == '\\' || c == '\'') ++escapes;
  // The length of the complete JSON.parse form is checked; at or above the limit the raw JSON text
  // is used instead.
  if (kJsonParseOpen.size() + json_text.size() + escapes + kJsonParseClose.size() >= kJsonParseLimit) return std::nullopt;
  return escapes;
}

size_t value_size(std::string_view json_text, std::optional<size_t> escapes) {
  // Matches append_value's output length exactly, so a reserve of this size is never outgrown.
  return escapes ? kJsonParseOpen.size() + json_text.size() + *escapes + kJsonParseClose.size() : json_text.size();
}

void append_value(std::string& out, std::string_view json_text, std::optional<size_t> escapes) {
  if (!escapes) {
    out += json_text;
    return;
  }
  out += kJsonParseOpen;
  for (char c : json_text) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out += kJsonParseClose;
}

std::string callback_script_head(uint32_t id) {
  const std::string fn = callback_expression(id);
  return fn + " ? " + fn + "(";
}

std::string callback_script_tail(uint32_t id) {
  // The warning is serialized as a JSON string, which makes it a valid JavaScript string literal.
  return ") : console.warn(" + shell::to_json_text(nlohmann::json(missing_callback_warning(id))) + ")";
}

}  // namespace

std::string fallback_value_expression(std::string_view json_text) {
  const auto escapes = json_parse_escapes(json_text);
  std::string out;
  out.reserve(value_size(json_text, escapes));
  append_value(out, json_text, escapes);
  return out;
}

std::string callback_script(uint32_t id, std::string_view value_expression) {
  std::string script = callback_script_head(id);
  script += value_expression;
  script += callback_script_tail(id);
  return script;
}

std::string fallback_callback_script(uint32_t id, std::string_view json_text) {
  const auto escapes = json_parse_escapes(json_text);
  const std::string head = callback_script_head(id);
  const std::string tail = callback_script_tail(id);
  std::string script;
  script.reserve(head.size() + value_size(json_text, escapes) + tail.size());
  script += head;
  append_value(script, json_text, escapes);
  script += tail;
  return script;
}

std::string bytes_as_json_array(const shell::RawBytes& bytes) {
  std::string out;
  // At most three digits and a comma per byte plus two brackets; three bytes 1, 2, 3 give
  // "[1,2,3]".
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
  return out;
}

bool fits_inline(const shell::ReplyBody& body) {
  // The comparison is strict: JSON of exactly 8192 characters or exactly 1024 raw bytes is queued
  // rather than sent inline.
  if (const auto* json = std::get_if<shell::JsonText>(&body)) return json->text.size() < kInlineJsonLimit;
  return std::get<shell::RawBytes>(body).size() < kInlineRawLimit;
}

std::string channel_message_script(uint32_t id, const shell::ReplyBody& inline_body, uint32_t index) {
  return callback_expression(id) + "({ message: " + inline_value(inline_body) + ", index: " + std::to_string(index) + " })";
}

std::string channel_fetch_script(uint32_t id, uint32_t data_id, uint32_t index) {
  return fetch_expression(data_id,
                          callback_expression(id) + "({ message: response, index: " + std::to_string(index) + " })");
}

std::string channel_end_script(uint32_t id, uint32_t message_count) {
  // The end message carries the message count, one past the last message index: after messages 0
  // to 2 it carries index 3.
  return callback_expression(id) + "({ end: true, index: " + std::to_string(message_count) + " })";
}

std::string oneshot_message_script(uint32_t id, const shell::ReplyBody& inline_body) {
  return callback_expression(id) + "(" + inline_value(inline_body) + ")";
}

std::string oneshot_fetch_script(uint32_t id, uint32_t data_id) {
  return fetch_expression(data_id, callback_expression(id) + "(response)");
}

}  // namespace weft::bridge
