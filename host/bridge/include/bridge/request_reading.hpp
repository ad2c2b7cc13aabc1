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

// Reads a request; the first failure ends reading with its text. The body is taken from the
// request, and only when the request carries `process_key`: one with another key is read without
// its body (an empty argument object), for dispatch to drop.
keyloft::Result<CommandRequest> read_command_request(platform::SchemeRequest& request, std::string_view process_key);

}  // namespace weft::bridge
