#pragma once
// The syntax of URL patterns: the tokenizer, the pattern-string parser that turns one
// component's text into parts, the regular expression a part list stands for, and the
// constructor-string parser that splits a whole pattern into its components.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "patterns/url_pattern.hpp"

namespace weft::patterns::detail {

enum class TokenType : uint8_t {
  kOpen,           // {
  kClose,          // }
  kRegexp,         // (...)
  kName,           // :name
  kChar,
  kEscapedChar,    // \x
  kOtherModifier,  // ? or +
  kAsterisk,       // *
  kEnd,
  kInvalidChar,    // only under the lenient policy
};

struct Token {
  TokenType type;
  size_t index;       // byte offset in the input
  std::string value;
};

enum class TokenizePolicy { kStrict, kLenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType : uint8_t { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class PartModifier : uint8_t { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // the fixed text, or the regexp of a regexp group
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct PatternOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
};

using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode);

// "^...$" as the standard generates it, written for the ECMAScript grammar of std::regex.
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);

// The components a constructor string gives (absent ones stay empty optionals), in the order
// of UrlComponent.
using ComponentTexts = std::array<std::optional<std::string>, kUrlComponentCount>;

// `matches_special_scheme` compiles a protocol pattern and tells whether it matches one of the
// special schemes; the parser needs it to know whether an authority follows.
Result<ComponentTexts> parse_constructor_string(
    std::string_view input, const std::function<Result<bool>(std::string_view)>& matches_special_scheme);

}  // namespace weft::patterns::detail
