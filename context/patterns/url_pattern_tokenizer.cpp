// The tokenizer of the URL Pattern standard.

#include "url_pattern_syntax.hpp"
#include "utf8.hpp"

namespace weft::patterns::detail {
namespace {

// Name characters: ASCII letters, "$", "_", digits after the first, and any non-ASCII code point
// (the standard's ID_Start / ID_Continue, taken broadly above ASCII).
bool is_valid_name_code_point(char32_t c, bool first) {
  // Letters, "$" and "_" may start a name, while digits may only continue one.
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'$' || c == U'_') return true;
  if (!first && c >= U'0' && c <= U'9') return true;
  // Any decoded non-ASCII code point qualifies, but undecodable bytes, which decode at
  // kInvalidByteBase or above, do not.
  return c >= 0x80 && c < kInvalidByteBase;
}

// Scans the input one code point at a time. next_index_ marks the end of the current code point,
// and add() moves index_ to where the next token starts. Every token records the byte offset where
// it began.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      next_index_ = index_;
      const char32_t c = next_code_point(input_, next_index_);
      if (c == U'*') {
        add(TokenType::kAsterisk);
      } else if (c == U'+' || c == U'?') {
        add(TokenType::kOtherModifier);
      } else if (c == U'\\') {
        // A trailing backslash escapes nothing: the strict policy fails, and the lenient one emits
        // it as an invalid char. Otherwise the token's value is the escaped code point alone, e.g.
        // "\:" gives ":".
        if (next_index_ == input_.size()) {
          if (auto r = error(next_index_, index_); !r) return std::unexpected(r.error());
          continue;
        }
        const size_t escaped_index = next_index_;
        next_code_point(input_, next_index_);
        add(TokenType::kEscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
      } else if (c == U'{') {
        add(TokenType::kOpen);
      } else if (c == U'}') {
        add(TokenType::kClose);
      } else if (c == U':') {
        size_t position = next_index_;
        const size_t name_start = position;
        while (position < input_.size()) {
          size_t after = position;
          const char32_t n = next_code_point(input_, after);
          if (!is_valid_name_code_point(n, position == name_start)) break;
          position = after;
        }
        if (position <= name_start) {
          if (auto r = error(name_start, index_); !r) return std::unexpected(r.error());
          continue;
        }
        add(TokenType::kName, position, name_start, position - name_start);
      } else if (c == U'(') {
        if (auto r = regexp(); !r) return std::unexpected(r.error());
      } else {
        add(TokenType::kChar);
      }
    }
    // The kEnd token sits at the input length, giving readers both an end offset and a sentinel
    // that is always last.
    tokens_.push_back({TokenType::kEnd, index_, ""});
    return std::move(tokens_);
  }

 private:
  void add(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

  // Under the lenient policy, the one byte at value_position becomes a kInvalidChar and scanning
  // resumes at next_position.
  Result<void> error(size_t next_position, size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict)
      return fail("invalid URL pattern `" + std::string(input_) + "`: unexpected text at offset " +
                  std::to_string(value_position));
    add(TokenType::kInvalidChar, next_position, value_position, 1);
    return {};
  }

  // Scans after '(' to the matching ')'. It allows only ASCII, escapes, and nested groups that
  // open with "(?", and the regexp itself may not start with '?'. The value excludes both outer
  // parentheses, so "(\d+)" gives "\d+". An empty "()" and an unclosed "(" fail.
  Result<void> regexp() {
    size_t depth = 1;
    size_t position = next_index_;
    const size_t start = position;
    while (position < input_.size()) {
      size_t after = position;
      const char32_t c = next_code_point(input_, after);
      if (c >= 0x80) return error(start, index_);
      if (position == start && c == U'?') return error(start, index_);
      // An escape consumes the next code point too, so "\)" never closes the group.
      if (c == U'\\') {
        if (after == input_.size()) return error(start, index_);
        const char32_t escaped = next_code_point(input_, after);
        if (escaped >= 0x80) return error(start, index_);
        position = after;
        continue;
      }
      if (c == U')') {
        if (--depth == 0) {
          position = after;
          break;
        }
      } else if (c == U'(') {
        ++depth;
        if (after == input_.size()) return error(start, index_);
        size_t look = after;
        // Only non-capturing groups may be nested: "(?".
        if (next_code_point(input_, look) != U'?') return error(start, index_);
      }
      position = after;
    }
    if (depth != 0) return error(start, index_);
    // Drops the closing ')' that position has already passed.
    const size_t length = position - start - 1;
    if (length == 0) return error(start, index_);
    add(TokenType::kRegexp, position, start, length);
    return {};
  }

  std::string_view input_;
  TokenizePolicy policy_;
  size_t index_ = 0;
  size_t next_index_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace weft::patterns::detail
