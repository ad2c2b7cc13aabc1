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

struct SchemeRequest {
  uint64_t webview_id = 0;  // the web view that made the request; 0 when unknown
  std::string method;       // "GET", "POST", "OPTIONS", ...
  std::string uri;          // the whole request URI
  HeaderList headers;       // in the order received
  std::string body;         // raw bytes

  // The first header of this name, compared without regard to ASCII case.
  const std::string* header(std::string_view name) const;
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
