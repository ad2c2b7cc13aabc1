/*
 * Header lookup and body handling for scheme requests: a body is a list of byte pieces, delivered
 * once through a one-shot reader to a completion callback.
 */
#include "platform/scheme.hpp"

#include "base/text.hpp"

namespace weft::platform {

const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (weft::equal_ignoring_ascii_case(key, name)) return &value;
  return nullptr;
}

size_t RequestBody::size() const {
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  return total;
}

// A lone piece is moved without copying; otherwise pieces are appended in order and each one is
// freed after it is copied. The body is left empty.
std::vector<uint8_t> RequestBody::take_joined() {
  std::vector<uint8_t> joined;
  if (pieces.size() == 1) {
    joined = std::move(pieces.front());
  } else {
    joined.reserve(size());
    for (auto& piece : pieces) {
      joined.insert(joined.end(), piece.begin(), piece.end());
      std::vector<uint8_t>().swap(piece);
    }
  }
  pieces.clear();
  return joined;
}

void SchemeRequest::read_body(BodyDone done) {
  if (!body_reader) {
    done(RequestBody());
    return;
  }
  // Clearing the reader before running it makes a second read get an empty body instead of running
  // the reader again.
  BodyReader reader = std::move(body_reader);
  body_reader = nullptr;
  reader(std::move(done));
}

void SchemeRequest::set_body(std::string_view bytes) {
  RequestBody body;
  if (!bytes.empty()) body.pieces.emplace_back(bytes.begin(), bytes.end());
  // Empty input stores no piece, so size() is 0.
  body_reader = [body = std::move(body)](BodyDone done) mutable { done(std::move(body)); };
}

}  // namespace weft::platform
