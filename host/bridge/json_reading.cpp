#include "bridge/json_reading.hpp"

#include <iterator>
#include <string>

namespace weft::bridge {

namespace {

// Follows the nesting of arrays and objects outside strings, piece by piece, until it passes
// the limit.
class NestingScan {
 public:
  // False once the text has nested too deep.
  bool feed(std::string_view text) {
    for (const char c : text) {
      if (escaped_) {
        escaped_ = false;
      } else if (in_string_) {
        if (c == '\\') escaped_ = true;
        else if (c == '"') in_string_ = false;
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '[' || c == '{') {
        if (++depth_ > kJsonNestingLimit) return false;
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        --depth_;
      }
    }
    return true;
  }

 private:
  size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// The characters of pieces of text, one after another, for the JSON reader.
class PieceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  PieceIterator() = default;
  explicit PieceIterator(const std::vector<std::vector<uint8_t>>& pieces) : pieces_(&pieces) { skip_empty(); }

  reference operator*() const { return reinterpret_cast<const char&>((*pieces_)[piece_][offset_]); }
  PieceIterator& operator++() {
    if (++offset_ == (*pieces_)[piece_].size()) {
      ++piece_;
      offset_ = 0;
      skip_empty();
    }
    return *this;
  }
  PieceIterator operator++(int) {
    PieceIterator before = *this;
    ++*this;
    return before;
  }
  // Only the end is compared with: an iterator is at the end once it has passed the last piece.
  friend bool operator==(const PieceIterator& a, const PieceIterator& b) { return a.at_end() == b.at_end(); }

 private:
  bool at_end() const { return !pieces_ || piece_ >= pieces_->size(); }
  void skip_empty() {
    while (piece_ < pieces_->size() && (*pieces_)[piece_].empty()) ++piece_;
  }
  const std::vector<std::vector<uint8_t>>* pieces_ = nullptr;
  size_t piece_ = 0;
  size_t offset_ = 0;
};

// The reader's message without its "[json.exception.<kind>.<id>] " prefix.
std::string reader_message(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    const size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

template <class Parse>
weft::Result<nlohmann::json> parse_guarded(Parse&& parse) {
  try {
    return parse();
  } catch (const nlohmann::json::exception& e) {
    return weft::fail(reader_message(e));
  }
}

}  // namespace

weft::Result<nlohmann::json> parse_json(std::string_view text) {
  if (!NestingScan().feed(text)) return weft::fail("recursion limit exceeded");
  return parse_guarded([&] { return nlohmann::json::parse(text); });
}

weft::Result<nlohmann::json> parse_json(const std::vector<std::vector<uint8_t>>& pieces) {
  NestingScan scan;
  for (const auto& piece : pieces)
    if (!scan.feed(as_text(piece))) return weft::fail("recursion limit exceeded");
  return parse_guarded([&] { return nlohmann::json::parse(PieceIterator(pieces), PieceIterator()); });
}

}  // namespace weft::bridge
