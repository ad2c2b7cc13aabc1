#pragma once
// Turning a POST of the command scheme into a command request: name, media type, the bridge's
// headers, Origin and body, each checked in a fixed order with fixed texts.

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "platform/scheme.hpp"
#include "shell/command_invocation.hpp"

namespace weft::bridge {

struct CommandRequest {
  std::string command;     // the URL path without its leading "/", percent-decoded
  uint32_t callback = 0;   // success-callback id
  uint32_t error = 0;      // error-callback id
  std::string origin;      // the "Origin" header, an absolute URL
  platform::HeaderList headers;
  shell::CommandPayload payload;
  std::string invoke_key;
};

// The command name of a request URI such as "ipc://localhost/plugin%3Aevent%7Clisten".
std::string command_name_from_uri(std::string_view uri);

// How the body of a request is to be read: not at all (a request with another key, which
// dispatch drops), as raw bytes, or as JSON.
enum class BodyKind { Unread, Raw, Json };

// Reads a request but for its body: name, media type and the bridge's headers; the first failure
// ends reading with its text. The payload is left an empty argument object; `kind` says how the
// body is to be read, and it is read only when the request carries `process_key`.
weft::Result<CommandRequest> read_command_head(const platform::SchemeRequest& request, std::string_view process_key,
                                                  BodyKind& kind);

// The payload of a body of that kind: the bytes themselves, or the parsed JSON (an empty body
// counts as an empty object). Any thread.
weft::Result<shell::CommandPayload> read_command_payload(BodyKind kind, platform::RequestBody body);

}  // namespace weft::bridge
