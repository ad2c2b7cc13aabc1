/*
 * Compiles a glob text into a token list and matches whole candidate texts against it. compile
 * decodes the text into code points, turns each wildcard, bracket set and literal into a token,
 * and picks a shape. A pattern of literals only is re-encoded to one text and compared byte for
 * byte, and a lone "**" (or a lone "*" without literal_separator) matches everything. Any other
 * pattern runs as an automaton whose states are token positions, with StateSet holding the states
 * live after each code point.
 */
#include "patterns/glob_pattern.hpp"

#include <array>
#include <memory>

#include "utf8.hpp"

namespace weft::patterns {
namespace {

using detail::next_code_point;

constexpr char32_t kSeparator = U'/';

// The set of automaton states that are active; states are token positions plus the final one.
class StateSet {
 public:
  // One bit per state, rounded up to whole words, so 65 states take two words. Up to four words
  // (256 states) live inline, and larger patterns take a heap block.
  explicit StateSet(size_t count) : words_((count + 63) / 64) {
    if (words_ > inline_.size()) {
      heap_ = std::make_unique<uint64_t[]>(words_);
      data_ = heap_.get();
    } else {
      data_ = inline_.data();
    }
    clear();
  }
  void clear() {
    for (size_t w = 0; w < words_; ++w) data_[w] = 0;
  }
  void set(size_t i) { data_[i / 64] |= uint64_t{1} << (i % 64); }
  bool test(size_t i) const { return (data_[i / 64] >> (i % 64)) & 1; }
  bool empty() const {
    for (size_t w = 0; w < words_; ++w)
      if (data_[w] != 0) return false;
    return true;
  }
  void swap(StateSet& other) {
    // Both sets have the same size; swapping the words keeps inline storage in place.
    for (size_t w = 0; w < words_; ++w) std::swap(data_[w], other.data_[w]);
  }

 private:
  size_t words_;
  std::array<uint64_t, 4> inline_{};
  std::unique_ptr<uint64_t[]> heap_;
  uint64_t* data_;
};

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text, GlobOptions options) {
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  pattern.options_ = options;

  // Decoding first lets "?" and bracket sets consume a whole multi-byte character. Bytes that are
  // not valid UTF-8 become values at or above detail::kInvalidByteBase, which the literal
  // re-encoding below turns back into the same byte.
  std::vector<char32_t> chars;
  for (size_t i = 0; i < text.size();) chars.push_back(next_code_point(text, i));

  auto& tokens = pattern.tokens_;
  size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (c == U'?') {
      tokens.push_back({TokenKind::kAnyChar, 0});
      ++i;
    } else if (c == U'*') {
      size_t count = 0;
      while (i + count < chars.size() && chars[i + count] == U'*') ++count;
      // A run of three or more stars is refused outright; "**" goes on below only when it stands
      // alone as a component.
      if (count > 2) return fail("invalid glob pattern `" + pattern.text_ + "`: wildcards are either `*` or `**`");
      if (count == 1) {
        tokens.push_back({TokenKind::kAnySequence, 0});
        ++i;
        continue;
      }
      const bool starts_component = i == 0 || chars[i - 1] == kSeparator;
      const size_t after = i + 2;
      if (!starts_component || (after < chars.size() && chars[after] != kSeparator))
        return fail("invalid glob pattern `" + pattern.text_ + "`: `**` must form a whole path component");
      if (after == chars.size()) {
        tokens.push_back({TokenKind::kEverything, 0});
        i = after;
      } else {
        // "**/**/" stands for the same folders as one "**/".
        const bool repeats = tokens.size() >= 2 && tokens.back().kind == TokenKind::kFoldersLoop;
        if (!repeats) {
          tokens.push_back({TokenKind::kFoldersEntry, 0});
          tokens.push_back({TokenKind::kFoldersLoop, 0});
        }
        // Skips the "/" as well, because the loop consumes that separator itself, so the next
        // token meets the first character after it.
        i = after + 1;
      }
    } else if (c == U'[') {
      size_t j = i + 1;
      CharClass set;
      if (j < chars.size() && chars[j] == U'!') {
        set.negated = true;
        ++j;
      }
      // The members lie between first and close, so "[]a]" holds "]" and "a", and "[!]]" is every
      // character except "]".
      const size_t first = j;
      // A "]" right after the opening (and "!") belongs to the set.
      size_t close = first < chars.size() && chars[first] == U']' ? first + 1 : first;
      while (close < chars.size() && chars[close] != U']') ++close;
      if (close >= chars.size()) return fail("invalid glob pattern `" + pattern.text_ + "`: unclosed `[`");
      for (size_t k = first; k < close; ++k) {
        // A range needs a member on both sides of "-". "[a-z]" reads a..z, while in "[a-]" or
        // "[-a]" the "-" is a member of its own, and "[z-a]" is refused.
        if (k + 2 < close && chars[k + 1] == U'-') {
          if (chars[k] > chars[k + 2])
            return fail("invalid glob pattern `" + pattern.text_ + "`: range out of order in `[...]`");
          set.ranges.emplace_back(chars[k], chars[k + 2]);
          k += 2;
        } else {
          set.ranges.emplace_back(chars[k], chars[k]);
        }
      }
      // A plain one-member set such as "[*]" becomes that literal, which is how escape_glob output
      // compares as literal text. Under literal_separator, "[/]" stays a class, because
      // matches_class refuses "/" there while a literal would accept it.
      if (!set.negated && set.ranges.size() == 1 && set.ranges[0].first == set.ranges[0].second &&
          !(options.literal_separator && set.ranges[0].first == kSeparator)) {
        tokens.push_back({TokenKind::kLiteral, set.ranges[0].first});
      } else {
        tokens.push_back({TokenKind::kClass, static_cast<char32_t>(pattern.classes_.size())});
        pattern.classes_.push_back(std::move(set));
      }
      i = close + 1;
    } else {
      tokens.push_back({TokenKind::kLiteral, c});
      ++i;
    }
  }

  // An empty pattern has no tokens and stays literal_only, so it matches only the empty text.
  bool literal_only = true;
  for (const auto& token : tokens) literal_only = literal_only && token.kind == TokenKind::kLiteral;
  if (literal_only) {
    pattern.shape_ = Shape::kLiteralOnly;
    for (const auto& token : tokens) {
      // Re-encode the code points (invalid bytes come back as themselves).
      char32_t v = token.value;
      std::string& out = pattern.literal_;
      // Encodes each code point as 1 to 4 UTF-8 bytes so matches can compare raw bytes without
      // decoding the candidate; for example, U+00E9 becomes 0xC3 0xA9.
      if (v >= detail::kInvalidByteBase) out += static_cast<char>(v - detail::kInvalidByteBase);
      else if (v < 0x80) out += static_cast<char>(v);
      else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
      } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
      }
    }
  } else if (tokens.size() == 1 && (tokens[0].kind == TokenKind::kEverything ||
                                    (tokens[0].kind == TokenKind::kAnySequence && !options.literal_separator))) {
    pattern.shape_ = Shape::kAnything;
  }
  return pattern;
}

bool GlobPattern::matches(std::string_view candidate) const {
  switch (shape_) {
    case Shape::kLiteralOnly:
      return candidate == literal_;
    case Shape::kAnything:
      return true;
    case Shape::kGeneral:
      break;
  }
  return run_automaton(candidate);
}

bool GlobPattern::matches_class(const CharClass& set, char32_t c) const {
  // Under literal_separator, "/" is outside every set, negated ones included, so "[!a]" does not
  // match "/".
  if (options_.literal_separator && c == kSeparator) return false;
  bool inside = false;
  for (const auto& [low, high] : set.ranges) {
    if (c >= low && c <= high) {
      inside = true;
      break;
    }
  }
  return inside != set.negated;
}

// Runs the pattern as a nondeterministic automaton over the candidate's code points: linear in
// the candidate's length for any pattern, without backtracking.
bool GlobPattern::run_automaton(std::string_view candidate) const {
  // State s means the tokens before s have matched; state tokens_.size() accepts.
  const size_t final_state = tokens_.size();
  // Both sets are built once per call; each step fills next and swaps it into current instead of
  // allocating.
  StateSet current(final_state + 1);
  StateSet next(final_state + 1);

  // Empty moves only go forward, so one pass in state order closes a set.
  auto close_over_empty_moves = [&](StateSet& states) {
    for (size_t s = 0; s < final_state; ++s) {
      if (!states.test(s)) continue;
      switch (tokens_[s].kind) {
        case TokenKind::kAnySequence:
        case TokenKind::kEverything:
          states.set(s + 1);
          break;
        case TokenKind::kFoldersEntry:
          states.set(s + 1);
          states.set(s + 2);
          break;
        default:
          break;
      }
    }
  };

  current.set(0);
  close_over_empty_moves(current);
  const bool literal_separator = options_.literal_separator;
  for (size_t index = 0; index < candidate.size();) {
    const char32_t c = next_code_point(candidate, index);
    next.clear();
    for (size_t s = 0; s < final_state; ++s) {
      if (!current.test(s)) continue;
      const Token& token = tokens_[s];
      switch (token.kind) {
        case TokenKind::kLiteral:
          if (token.value == c) next.set(s + 1);
          break;
        case TokenKind::kAnyChar:
          if (!(literal_separator && c == kSeparator)) next.set(s + 1);
          break;
        case TokenKind::kClass:
          if (matches_class(classes_[token.value], c)) next.set(s + 1);
          break;
        case TokenKind::kAnySequence:
          if (!(literal_separator && c == kSeparator)) next.set(s);
          break;
        case TokenKind::kEverything:
          next.set(s);
          break;
        case TokenKind::kFoldersLoop:
          next.set(s);
          if (c == kSeparator) next.set(s + 1);
          break;
        case TokenKind::kFoldersEntry:
          break;
      }
    }
    close_over_empty_moves(next);
    // With no live state, no later character can lead to a match, so the run stops early.
    if (next.empty()) return false;
    current.swap(next);
  }
  return current.test(final_state);
}

std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Works on bytes, so multi-byte characters pass through unchanged. "a*b" becomes "a[*]b" and
    // "]" becomes "[]]", and compile reads both back as literals.
    if (c == '?' || c == '*' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace weft::patterns
