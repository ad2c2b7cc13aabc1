#pragma once
// Custom URI schemes served by the host (the local asset scheme, the command bridge).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace weft::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request body as read from the engine: its bytes in order, in one piece or in several (a large
// body is read in pieces, and joining them would copy it whole once more).
struct RequestBody {
  std::vector<std::vector<uint8_t>> pieces;

  size_t size() const;
  // The bytes in one piece: the only piece itself when there is one, else the pieces joined
  // (each freed once copied). Empties the body.
  std::vector<uint8_t> take_joined();
};

// A request body, or the engine's text for why it could not be read.
using BodyDone = std::move_only_function<void(weft::Result<RequestBody>)>;
// Reads a request's body from the engine and hands it to `done`, on the main thread: before it
// returns when the body is small, later when it is large, read in pieces between the main
// loop's other work so that no window waits for the whole of it. Called on the main thread.
using BodyReader = std::move_only_function<void(BodyDone)>;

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
  // Reads the body once (see BodyReader); `done` gets an empty body when there is none or it was
  // read already. Main thread.
  void read_body(BodyDone done);
  // A body already in memory (tests, in-process requests).
  void set_body(std::string_view bytes);
};

// A reply body, text or bytes, kept in the form it was made in so that it reaches the engine
// without being copied.
class SchemeBody {
 public:
  SchemeBody() = default;
  SchemeBody(std::string text) : storage_(std::move(text)) {}
  SchemeBody(const char* text) : storage_(std::string(text)) {}
  SchemeBody(std::vector<uint8_t> bytes) : storage_(std::move(bytes)) {}

  std::string_view view() const {
    return std::visit([](const auto& s) { return std::string_view(reinterpret_cast<const char*>(s.data()), s.size()); },
                      storage_);
  }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }
  friend bool operator==(const SchemeBody& body, std::string_view text) { return body.view() == text; }

  // The storage itself, for handing it over.
  std::variant<std::string, std::vector<uint8_t>>& storage() { return storage_; }

 private:
  std::variant<std::string, std::vector<uint8_t>> storage_;
};

struct SchemeResponse {
  uint16_t status = 200;
  HeaderList headers;  // "Content-Type" among them, when there is one
  SchemeBody body;
};

// Answers one request exactly once; callable from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

}  // namespace weft::platform
