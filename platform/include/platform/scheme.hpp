#pragma once
// Custom URI schemes served by the host (the local asset scheme, the command bridge).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace weft::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Reads a request's body from the engine. Main thread.
using BodyReader = std::function<std::string()>;

struct SchemeRequest {
  uint64_t webview_id = 0;  // the web view that made the request; 0 when unknown
  std::string method;       // "GET", "POST", "OPTIONS", ...
  std::string uri;          // the whole request URI
  HeaderList headers;       // in the order received
  // The body is read only when a handler asks for it. The engine cannot read every body a page
  // can send (a Blob-backed body ends the process inside the engine), so a handler reads it only
  // once the request has shown that it comes from a page the shell prepared. Null: no body.
  BodyReader body_reader;

  // The first header of this name, compared without regard to ASCII case.
  const std::string* header(std::string_view name) const;
  // The body's bytes, read once (empty when there is none or it was read already). Main thread.
  std::string take_body();
  // A body already in memory (tests, in-process requests).
  void set_body(std::string bytes);
};

struct SchemeResponse {
  uint16_t status = 200;
  HeaderList headers;  // "Content-Type" among them, when there is one
  std::string body;
};

// Answers one request exactly once; callable from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

}  // namespace weft::platform
