// The pattern-string parser of the URL Pattern standard and the regular expression of a part list.

#include "url_pattern_syntax.hpp"

namespace weft::patterns::detail {
namespace {

// Backslash-escapes every character with meaning in a regexp, plus '/', so literal text matches
// only itself: "a.b/c" becomes "a\.b\/c".
std::string escape_regexp_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}':
      case '(': case ')': case '[': case ']': case '|': case '/': case '\\':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

// The lazy class of one or more characters other than the delimiter, e.g. "[^\/]+?" for "/".
std::string segment_wildcard_regexp(const PatternOptions& options) {
  // "[^]" (any code point) is not in the C++ grammar; "[\s\S]" is the same set.
  if (options.delimiter.empty()) return "[\\s\\S]+?";
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Turns one component's pattern into parts by the standard's rules. Literal text accumulates in
// pending_fixed_ and is flushed as one fixed part before any other part is added, so parts stay in
// input order. Every literal text passes through encode_, and a failure there becomes a parse
// error.
class PatternParser {
 public:
  PatternParser(std::string_view input, const PatternOptions& options, const EncodingCallback& encode)
      : input_(input), options_(options), encode_(encode), segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    auto tokens = tokenize(input_, TokenizePolicy::kStrict);
    if (!tokens) return std::unexpected(tokens.error());
    tokens_ = std::move(*tokens);
    while (index_ < tokens_.size()) {
      // Tries one char, then a name, then a regexp or wildcard. A char with neither after it falls
      // through to the fixed-text case below.
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name_token = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        // A char before a name or regexp is its prefix only when it equals options_.prefix. With
        // prefix "/", "/:id" gives a part prefixed "/", while "-:id" puts "-" into the fixed text
        // before an unprefixed part.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_ += prefix;
          prefix.clear();
        }
        if (auto r = add_pending_fixed(); !r) return std::unexpected(r.error());
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) return std::unexpected(r.error());
        continue;
      }
      // An escaped char's value is already without its backslash, so it is appended as plain text.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      if (fixed) {
        pending_fixed_ += fixed->value;
        continue;
      }
      // A `{prefix :name (re) suffix}` group, any piece of which may be missing, followed by an
      // optional modifier.
      if (try_consume(TokenType::kOpen)) {
        std::string prefix = consume_text();
        const Token* group_name = try_consume(TokenType::kName);
        const Token* group_regexp = try_consume_regexp_or_wildcard(group_name);
        std::string suffix = consume_text();
        if (!try_consume(TokenType::kClose)) return error("a `{` group is not closed");
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, group_name, group_regexp, suffix, modifier); !r) return std::unexpected(r.error());
        continue;
      }
      // Any other token must be the final kEnd, after the pending text is flushed; a stray '}' or
      // modifier is reported as unexpected.
      if (auto r = add_pending_fixed(); !r) return std::unexpected(r.error());
      if (!try_consume(TokenType::kEnd)) return error("unexpected `" + tokens_[index_].value + "`");
    }
    return std::move(parts_);
  }

 private:
  std::unexpected<Error> error(const std::string& what) const {
    return fail("invalid URL pattern `" + std::string(input_) + "`: " + what);
  }

  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::kOtherModifier)) return token;
    return try_consume(TokenType::kAsterisk);
  }
  // An asterisk is a wildcard only when no name came before it. After a name, as in ":path*", it
  // is left to be read as the name's modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (!name_token && !token) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  // Concatenates a run of plain and escaped chars, which form a group's prefix or suffix.
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::kChar);
      if (!token) token = try_consume(TokenType::kEscapedChar);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  // Empty pending text adds nothing, and the text is cleared only when encoding succeeds.
  Result<void> add_pending_fixed() {
    if (pending_fixed_.empty()) return {};
    auto encoded = encode_(pending_fixed_);
    if (!encoded) return error(encoded.error().message);
    pending_fixed_.clear();
    parts_.push_back(Part{PartType::kFixedText, std::move(*encoded), PartModifier::kNone, "", "", ""});
    return {};
  }

  Result<void> add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                        const std::string& suffix, const Token* modifier_token) {
    // '?' is optional and the asterisk token is zero or more; the only other modifier token, '+',
    // is one or more.
    PartModifier modifier = PartModifier::kNone;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = PartModifier::kOptional;
      else if (modifier_token->value == "*") modifier = PartModifier::kZeroOrMore;
      else modifier = PartModifier::kOneOrMore;
    }
    // A text-only group without a modifier, like "{abc}", is plain literal text and merges with
    // the text around it.
    if (!name_token && !regexp_or_wildcard && modifier == PartModifier::kNone) {
      pending_fixed_ += prefix;
      return {};
    }
    if (auto r = add_pending_fixed(); !r) return r;
    // A text-only group with a modifier, like "{abc}?", becomes one fixed part carrying it, while
    // "{}?" adds nothing.
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return error(encoded.error().message);
      parts_.push_back(Part{PartType::kFixedText, std::move(*encoded), modifier, "", "", ""});
      return {};
    }
    // Without an explicit regexp, a name matches one segment, and an asterisk matches anything.
    std::string regexp_value;
    if (!regexp_or_wildcard) regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::kAsterisk) regexp_value = ".*";
    else regexp_value = regexp_or_wildcard->value;
    // Regexps equal to a wildcard's own are stored as wildcard parts with an empty value, so
    // "(.*)" and "*" give the same part. generate_regexp rebuilds the wildcard text from the
    // options.
    PartType type = PartType::kRegexp;
    if (regexp_value == segment_wildcard_ || (regexp_or_wildcard && regexp_or_wildcard->type == TokenType::kRegexp &&
                                              regexp_value == "[^" + escape_regexp_string(options_.delimiter) + "]+?")) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == ".*") {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) name = name_token->value;
    else name = std::to_string(next_numeric_name_++);
    for (const auto& part : parts_)
      if (part.type != PartType::kFixedText && part.name == name) return error("the group name `" + name + "` is used twice");
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return error(encoded_prefix.error().message);
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return error(encoded_suffix.error().message);
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                          std::move(*encoded_suffix)});
    return {};
  }

  std::string_view input_;
  // Options and callback are held by reference; parse_pattern_string keeps the parser's whole life
  // within one call.
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Token> tokens_;
  size_t index_ = 0;
  std::vector<Part> parts_;
  std::string pending_fixed_;
  uint64_t next_numeric_name_ = 0;
};

// The regexp quantifier for a modifier, empty for none.
const char* modifier_text(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kOptional: return "?";
    case PartModifier::kZeroOrMore: return "*";
    case PartModifier::kOneOrMore: return "+";
    case PartModifier::kNone: break;
  }
  return "";
}

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode) {
  return PatternParser(input, options, encode).run();
}

// Builds an anchored regexp with exactly one capturing group per non-fixed part, in part order, so
// capture k holds the k-th group's match. Fixed text is escaped and is wrapped in a non-capturing
// group only when it carries a modifier.
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result = "^";
  for (const auto& part : parts) {
    const std::string modifier = modifier_text(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) result += escape_regexp_string(part.value);
      else result += "(?:" + escape_regexp_string(part.value) + ")" + modifier;
      continue;
    }
    std::string value = part.value;
    if (part.type == PartType::kSegmentWildcard) value = segment_wildcard_regexp(options);
    else if (part.type == PartType::kFullWildcard) value = "[\\s\\S]*";
    const bool single = part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional;
    // With neither prefix nor suffix, a repeated part captures the whole repetition, e.g.
    // "((?:v)+)" for one or more.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) result += "(" + value + ")" + modifier;
      else result += "((?:" + value + ")" + modifier + ")";
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      // A single or optional part keeps its prefix and suffix outside the capture, and the
      // modifier applies to all three together.
      result += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier;
      continue;
    }
    // The capture holds the first value followed by further suffix, prefix and value runs, and the
    // suffix is matched once after it. For "/:id+" with prefix and delimiter "/", this gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which captures "a/b" from "/a/b". For '*', the
    // added '?' makes the whole group optional.
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::kZeroOrMore) result += "?";
  }
  return result + "$";
}

}  // namespace weft::patterns::detail
