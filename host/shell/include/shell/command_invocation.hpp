#pragma once
// One command call from a page, as a command handler receives it.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace weft::shell {

struct CommandInvocation {
  std::string command;          // the full name, "plugin:<service>|<command>" or a bare name
  std::string window_label;     // the calling page's window
  std::string webview_label;    // and web view
  nlohmann::json payload;       // the JSON arguments (an object), or null for a raw body
  std::string raw_body;         // the bytes, when the call carries raw bytes
  // Answers the call once: a JSON value for success, a JSON value (usually a text) for failure.
  std::function<void(bool ok, nlohmann::json value)> reply;
};

}  // namespace weft::shell
