#pragma once
// The names and fixed texts of the command bridge that pages and the host share.

#include <string_view>

namespace weft::bridge {

// The local scheme that carries command requests ("ipc://localhost/<command>" on this platform).
inline constexpr std::string_view kCommandScheme = "ipc";

// Request headers the page's command-bridge script sets.
inline constexpr std::string_view kInvokeKeyHeader = "Weft-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Weft-Callback";
inline constexpr std::string_view kErrorCallbackHeader = "Weft-Error";
// Reply header that tells the page whether the call succeeded: "ok" or "error".
inline constexpr std::string_view kResponseKindHeader = "Weft-Response";
// The invoke key's member in a fallback message.
inline constexpr std::string_view kInvokeKeyField = "__WEFT_INVOKE_KEY__";

// The channel service and the command a page uses to pull a large channel message.
inline constexpr std::string_view kChannelService = "__weft_channel__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__weft_channel__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Weft-Channel-Id";
// The text form of a page channel passed as an argument: this prefix and the callback id.
inline constexpr std::string_view kChannelArgumentPrefix = "__CHANNEL__:";

// The prefix of a service command: "plugin:" + service + "|" + command.
inline constexpr std::string_view kServiceCommandPrefix = "plugin:";

}  // namespace weft::bridge
