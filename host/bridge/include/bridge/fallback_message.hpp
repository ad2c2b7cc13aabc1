#pragma once
// The text a page posts on the engine message channel when the command scheme failed for it.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/scheme.hpp"

namespace weft::bridge {

struct FallbackMessage {
  std::string cmd;
  uint32_t callback = 0;
  uint32_t error = 0;
  bool custom_protocol_ipc_blocked = false;  // options.customProtocolIpcBlocked
  platform::HeaderList headers;              // options.headers
  nlohmann::json payload;
  std::string invoke_key;
};

// Parses the message; the error is the reader's text, for the page's console.
weft::Result<FallbackMessage> parse_fallback_message(std::string_view text);

}  // namespace weft::bridge
