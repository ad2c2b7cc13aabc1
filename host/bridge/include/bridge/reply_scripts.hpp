#pragma once
// The scripts by which the host answers a page outside the command scheme: fallback replies and
// channel messages. Each is one expression evaluated in the page.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/command_invocation.hpp"

namespace weft::bridge {

// JSON objects and arrays longer than this are embedded as JSON.parse('...') in fallback replies.
inline constexpr size_t kJsonParseThreshold = 10240;
// A JSON.parse text this long or longer is not formed; the JSON text is used as it is.
inline constexpr size_t kJsonParseLimit = (size_t{1} << 30) - 2;
// Channel bodies at least this long wait in the channel data queue instead of travelling inline.
inline constexpr size_t kInlineJsonLimit = 8192;
inline constexpr size_t kInlineRawLimit = 1024;

// "weft: no callback with id <id> (the page may have reloaded while the host was answering)".
std::string missing_callback_warning(uint32_t id);

// The value of a fallback reply: the JSON text, or JSON.parse of it as a single-quoted literal
// for a long object or array.
std::string fallback_value_expression(std::string_view json_text);

// Calls window["_<id>"] with the value when it exists, else writes the missing-callback warning.
std::string callback_script(uint32_t id, std::string_view value_expression);

// callback_script(id, fallback_value_expression(json_text)), made in one piece: a large reply
// is copied into its script once, not twice.
std::string fallback_callback_script(uint32_t id, std::string_view json_text);

// Bytes as a JSON array of numbers: "[1,2,3]".
std::string bytes_as_json_array(const shell::RawBytes& bytes);

// Whether a channel body travels inline in the script (else it is queued and fetched).
bool fits_inline(const shell::ReplyBody& body);

// Indexed channel messages: { message, index } for the page channel `id`.
std::string channel_message_script(uint32_t id, const shell::ReplyBody& inline_body, uint32_t index);
std::string channel_fetch_script(uint32_t id, uint32_t data_id, uint32_t index);
std::string channel_end_script(uint32_t id, uint32_t message_count);

// One-shot callback channel: the value itself.
std::string oneshot_message_script(uint32_t id, const shell::ReplyBody& inline_body);
std::string oneshot_fetch_script(uint32_t id, uint32_t data_id);

}  // namespace weft::bridge
