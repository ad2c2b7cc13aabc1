#pragma once
// Glob patterns over whole texts: window and web-view labels, file paths and URL texts.
//
//   ?        one character
//   *        any run of characters, also none
//   [abc]    one character of the set; ranges as in [a-z]; "]" first in the set stands for itself
//   [!abc]   one character outside the set
//   **       a whole path component: "**/" stands for any number of leading folders (also none),
//            a final "**" for everything below
//
// Matching is case-sensitive and covers the whole text. A wildcard also matches a dot at the
// start of a name. With `literal_separator` (file paths), "*", "?" and bracket sets never match
// "/"; only "**" crosses folders. Without it (labels, URL texts) every wildcard matches "/" too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace weft::patterns {

struct GlobOptions {
  bool literal_separator = false;
};

inline constexpr GlobOptions kPathGlob{.literal_separator = true};

class GlobPattern {
 public:
  // Fails with a text naming the fault for an unclosed bracket set, "***", or a "**" that is
  // not a whole path component.
  static Result<GlobPattern> compile(std::string_view text, GlobOptions options = {});

  bool matches(std::string_view candidate) const;

  const std::string& text() const { return text_; }
  GlobOptions options() const { return options_; }

 private:
  enum class TokenKind : uint8_t {
    kLiteral,        // the code point `value`
    kAnyChar,        // ?
    kAnySequence,    // *
    kClass,          // [..] or [!..]; `value` indexes classes_
    kFoldersEntry,   // "**/": skip it, or enter the loop that follows
    kFoldersLoop,    // inside "**/": any characters, left after a "/"
    kEverything,     // a final "**"
  };
  struct Token {
    TokenKind kind;
    char32_t value;
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
  };

  enum class Shape : uint8_t { kGeneral, kLiteralOnly, kAnything };

  bool matches_class(const CharClass& set, char32_t c) const;
  bool run_automaton(std::string_view candidate) const;

  std::string text_;
  GlobOptions options_;
  Shape shape_ = Shape::kGeneral;
  std::string literal_;  // the text a kLiteralOnly pattern stands for
  std::vector<Token> tokens_;
  std::vector<CharClass> classes_;
};

// The pattern that matches exactly `text`: each of "?", "*", "[" and "]" becomes a one-character
// bracket set.
std::string escape_glob(std::string_view text);

}  // namespace weft::patterns
