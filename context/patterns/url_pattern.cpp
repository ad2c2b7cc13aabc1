// Compiling a URL pattern's components and testing URLs against them.

#include "patterns/url_pattern.hpp"

#include <regex>

#include "url_canonical.hpp"
#include "url_pattern_syntax.hpp"

namespace weft::patterns {

using detail::Part;
using detail::PartModifier;
using detail::PartType;
using detail::PatternOptions;

namespace {

// The most atoms a regexp group may stand for once its counted repetitions are spelled out.
constexpr uint64_t kRegexpExpansionLimit = 1024;

// Whether a quantifier ("*", "+", "?", "{n}", "{n,}", "{n,m}") starts at `at`; sets `end` past it
// and `copies` to how many times the library's automaton holds what it repeats (capped just past
// the expansion limit).
bool quantifier_at(std::string_view text, size_t at, size_t& end, uint64_t& copies) {
  const char c = text[at];
  if (c == '*' || c == '+' || c == '?') {
    end = at + 1;
    copies = c == '+' ? 2 : 1;
    return true;
  }
  if (c != '{') return false;
  auto number = [&](size_t& i) {
    uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[i] - '0'), kRegexpExpansionLimit + 1);
      ++i;
    }
    return value;
  };
  size_t i = at + 1;
  const size_t digits = i;
  const uint64_t least = number(i);
  if (i == digits) return false;
  copies = least;
  if (i < text.size() && text[i] == ',') {
    ++i;
    const size_t most_digits = i;
    const uint64_t most = number(i);
    copies = i == most_digits ? least + 1 : std::max(least, most);
  }
  if (i >= text.size() || text[i] != '}') return false;
  end = i + 1;
  copies = std::max<uint64_t>(copies, 1);
  return true;
}

// The regexp of a group is an ECMAScript regular expression with the "u" flag, whose grammar lets
// a quantifier follow an atom only (one "?" after it makes it lazy) and has no lone braces or
// brackets. The C++ library accepts "(.**x)" and the like, and its matcher then never finishes;
// such a group is refused as a syntax error, as the standard refuses it. The library also spells
// counted repetitions out ("(?:a{0,300}){0,100}" is 30,000 copies of "a?"), and matching takes
// time in proportion to that size for every character of the value, so the spelled-out size is
// bounded too.
//
// A back-reference ("\\" and a decimal number) is refused: the breadth-first matcher cannot
// follow one (the library refuses them all), and the library's compiler reads the number into a
// machine integer first, which a long number overflows.
Result<void> check_regexp_grammar(std::string_view regexp) {
  auto refuse = [&](size_t at, const std::string& why) -> Result<void> {
    return fail("the regular expression `" + std::string(regexp) + "` is invalid at offset " + std::to_string(at) + ": " + why);
  };
  struct Level {
    bool lookahead = false;
    uint64_t size = 0;  // atoms so far, repetitions spelled out
    uint64_t last = 0;  // the size of the atom or group that ends just before; 0 when none can repeat
  };
  std::vector<Level> levels(1);
  for (size_t i = 0; i < regexp.size();) {
    Level& level = levels.back();
    const char c = regexp[i];
    size_t end = i;
    uint64_t copies = 1;
    if (quantifier_at(regexp, i, end, copies)) {
      if (level.last == 0) return refuse(i, "nothing to repeat");
      if (copies > kRegexpExpansionLimit || level.last * (copies - 1) > kRegexpExpansionLimit)
        return refuse(i, "it repeats more than " + std::to_string(kRegexpExpansionLimit) + " atoms");
      level.size += level.last * (copies - 1);
      if (level.size > kRegexpExpansionLimit)
        return refuse(i, "it repeats more than " + std::to_string(kRegexpExpansionLimit) + " atoms");
      if (end < regexp.size() && regexp[end] == '?') ++end;  // lazy
      level.last = 0;
      i = end;
      continue;
    }
    auto atom = [&](uint64_t size) {
      level.size += size;
      level.last = size;
    };
    switch (c) {
      case '\\':
        if (i + 1 >= regexp.size()) return refuse(i, "a backslash ends the expression");
        if (regexp[i + 1] >= '1' && regexp[i + 1] <= '9') return refuse(i, "back-references are not supported");
        atom(1);
        if (regexp[i + 1] == 'b' || regexp[i + 1] == 'B') level.last = 0;  // assertions take no quantifier
        i += 2;
        continue;
      case '[': {
        size_t j = i + 1;
        if (j < regexp.size() && regexp[j] == '^') ++j;
        while (j < regexp.size() && regexp[j] != ']') j += regexp[j] == '\\' ? 2 : 1;
        if (j >= regexp.size()) return refuse(i, "an unterminated character class");
        atom(1);
        i = j + 1;
        continue;
      }
      case '(': {
        const bool lookahead = regexp.substr(i, 3) == "(?=" || regexp.substr(i, 3) == "(?!";
        level.last = 0;
        levels.push_back(Level{lookahead});
        i += regexp.substr(i, 2) == "(?" ? 3 : 1;
        continue;
      }
      case ')': {
        if (levels.size() == 1) return refuse(i, "an unmatched parenthesis");
        const Level group = levels.back();
        levels.pop_back();
        Level& outer = levels.back();
        outer.size += group.size;
        outer.last = group.lookahead ? 0 : std::max<uint64_t>(group.size, 1);
        if (outer.size > kRegexpExpansionLimit)
          return refuse(i, "it repeats more than " + std::to_string(kRegexpExpansionLimit) + " atoms");
        ++i;
        continue;
      }
      case '|': case '^': case '$':
        level.last = 0;
        ++i;
        continue;
      case '{': case '}': case ']':
        return refuse(i, "a lone brace or bracket");
      default:
        atom(1);
        ++i;
        continue;
    }
  }
  if (levels.size() != 1) return refuse(regexp.size(), "an unterminated group");
  return {};
}

// The longest regular expression a component may generate.
constexpr size_t kRegexpSourceLimit = 4096;

// A component compiled from its pattern text. Components made only of fixed text, wildcards and
// named groups are matched by walking their parts; a component with a regexp group is matched
// by the regular expression the standard generates for it.
class CompiledComponent {
 public:
  static Result<CompiledComponent> compile(std::string text, const PatternOptions& options,
                                           const detail::EncodingCallback& encode) {
    CompiledComponent component;
    component.text_ = std::move(text);
    component.options_ = options;
    auto parts = detail::parse_pattern_string(component.text_, options, encode);
    if (!parts) return std::unexpected(parts.error());
    component.parts_ = std::move(*parts);

    bool fixed_only = true;
    bool has_regexp = false;
    for (const auto& part : component.parts_) {
      fixed_only = fixed_only && part.type == PartType::kFixedText && part.modifier == PartModifier::kNone;
      has_regexp = has_regexp || part.type == PartType::kRegexp;
    }
    // The length the parts from i on must cover when they are all plain fixed text: it pins
    // down where a group before them ends.
    component.fixed_tail_.assign(component.parts_.size() + 1, 0);
    for (size_t i = component.parts_.size(); i-- > 0;) {
      const Part& part = component.parts_[i];
      const size_t rest = component.fixed_tail_[i + 1];
      component.fixed_tail_[i] = part.type == PartType::kFixedText && part.modifier == PartModifier::kNone && rest != kOpenEnded
                                     ? rest + part.value.size()
                                     : kOpenEnded;
    }
    if (fixed_only) {
      component.shape_ = Shape::kExact;
      for (const auto& part : component.parts_) component.exact_ += part.value;
    } else if (component.parts_.size() == 1 && component.parts_[0].type == PartType::kFullWildcard &&
               component.parts_[0].prefix.empty() && component.parts_[0].suffix.empty()) {
      component.shape_ = Shape::kAnything;
    } else if (has_regexp) {
      component.shape_ = Shape::kRegexp;
      for (const auto& part : component.parts_) {
        if (part.type != PartType::kRegexp) continue;
        if (auto grammar = check_regexp_grammar(part.value); !grammar)
          return fail("invalid URL pattern component `" + component.text_ + "`: " + grammar.error().message);
      }
      const std::string source = detail::generate_regexp(component.parts_, options);
      // The library compiles a regular expression by recursive descent, a level per group and per
      // bracket: a long enough one exhausts the stack. The bound leaves ample room for real patterns.
      if (source.size() > kRegexpSourceLimit)
        return fail("invalid URL pattern component `" + component.text_ + "`: its regular expression is longer than " +
                    std::to_string(kRegexpSourceLimit) + " bytes");
      try {
        // The library's polynomial mode matches breadth first: time grows with the value's length
        // times the expression's size, nested repetitions cannot backtrack exponentially and a long
        // value cannot exhaust the stack (the backtracking matcher recurses once per character).
        component.regexp_ = std::make_shared<const std::regex>(source, std::regex::ECMAScript | std::regex_constants::__polynomial);
      } catch (const std::regex_error& e) {
        return fail("invalid URL pattern component `" + component.text_ + "`: the regular expression " + source +
                    " does not compile (" + e.what() + ")");
      }
    }
    return component;
  }

  bool matches(std::string_view value) const {
    switch (shape_) {
      case Shape::kAnything:
        return true;
      case Shape::kExact:
        return value == exact_;
      case Shape::kRegexp:
        try {
          return std::regex_match(value.begin(), value.end(), *regexp_);
        } catch (const std::regex_error&) {
          return false;  // the library gave up (too complex); nothing is admitted on a guess
        }
      case Shape::kParts:
        break;
    }
    return PartWalk(*this, value).from(0, 0);
  }

  const std::string& text() const { return text_; }

 private:
  enum class Shape { kAnything, kExact, kParts, kRegexp };

  // Whether the parts from `i` on match the value from `pos` on; each (part, position) pair is
  // decided once, so the walk is polynomial whatever the pattern.
  class PartWalk {
   public:
    PartWalk(const CompiledComponent& component, std::string_view value)
        : parts_(component.parts_), fixed_tail_(component.fixed_tail_), delimiter_(component.options_.delimiter), value_(value) {
      const size_t cells = (parts_.size() + 1) * (value.size() + 1);
      if (cells <= inline_memo_.size()) {
        memo_ = inline_memo_.data();
        for (size_t k = 0; k < cells; ++k) memo_[k] = 0;
      } else {
        heap_memo_.assign(cells, 0);
        memo_ = heap_memo_.data();
      }
    }

    bool from(size_t i, size_t pos) {
      if (i == parts_.size()) return pos == value_.size();
      uint8_t& cell = memo_[i * (value_.size() + 1) + pos];
      if (cell != 0) return cell == 2;
      const bool result = decide(i, pos);
      cell = result ? 2 : 1;
      return result;
    }

   private:
    bool has_at(size_t pos, std::string_view text) const {
      return value_.size() - pos >= text.size() && value_.compare(pos, text.size(), text) == 0;
    }
    bool is_boundary(size_t pos) const {
      return pos == value_.size() || (static_cast<unsigned char>(value_[pos]) & 0xC0) != 0x80;
    }

    // The last end position of a group's value starting at `pos` (inclusive), and its first.
    std::pair<size_t, size_t> value_ends(const Part& part, size_t pos) const {
      if (part.type == PartType::kFullWildcard) return {pos, value_.size()};
      // A segment wildcard: one or more code points, none of them the delimiter.
      size_t stop = value_.size();
      if (!delimiter_.empty()) stop = std::min(value_.find(delimiter_, pos), value_.size());
      return {pos + 1, stop};
    }

    bool decide(size_t i, size_t pos) {
      const Part& part = parts_[i];
      const bool repeats = part.modifier == PartModifier::kZeroOrMore || part.modifier == PartModifier::kOneOrMore;
      const bool may_skip = part.modifier == PartModifier::kOptional || part.modifier == PartModifier::kZeroOrMore;
      if (may_skip && from(i + 1, pos)) return true;

      if (part.type == PartType::kFixedText) {
        if (part.value.empty()) return from(i + 1, pos);
        size_t at = pos;
        while (has_at(at, part.value)) {
          at += part.value.size();
          if (from(i + 1, at)) return true;
          if (!repeats) break;
        }
        return false;
      }

      // prefix value (suffix prefix value)* suffix; the repetition only for "*" and "+".
      if (!has_at(pos, part.prefix)) return false;
      if (!repeats) {
        auto [first, last] = value_ends(part, pos + part.prefix.size());
        if (const size_t tail = fixed_tail_[i + 1]; tail != kOpenEnded) {
          // Only one end leaves exactly the room the fixed text after this part needs.
          const size_t needed = tail + part.suffix.size();
          if (needed > value_.size()) return false;
          first = std::max(first, value_.size() - needed);
          last = std::min(last, value_.size() - needed);
        }
        for (size_t end = first; end <= last && end <= value_.size(); ++end)
          if (is_boundary(end) && has_at(end, part.suffix) && from(i + 1, end + part.suffix.size())) return true;
        return false;
      }
      std::vector<size_t> starts{pos + part.prefix.size()};
      std::vector<bool> seen(value_.size() + 1, false);
      const std::string separator = part.suffix + part.prefix;
      while (!starts.empty()) {
        const size_t start = starts.back();
        starts.pop_back();
        if (start > value_.size()) continue;
        auto [first, last] = value_ends(part, start);
        for (size_t end = first; end <= last && end <= value_.size(); ++end) {
          if (!is_boundary(end)) continue;
          if (has_at(end, part.suffix) && from(i + 1, end + part.suffix.size())) return true;
          if (has_at(end, separator)) {
            const size_t next = end + separator.size();
            if (!seen[next]) {
              seen[next] = true;
              starts.push_back(next);
            }
          }
        }
      }
      return false;
    }

    const std::vector<Part>& parts_;
    const std::vector<size_t>& fixed_tail_;
    std::string_view delimiter_;
    std::string_view value_;
    std::array<uint8_t, 1024> inline_memo_;
    std::vector<uint8_t> heap_memo_;
    uint8_t* memo_ = nullptr;
  };

  std::string text_;
  PatternOptions options_;
  static constexpr size_t kOpenEnded = static_cast<size_t>(-1);

  std::vector<Part> parts_;
  std::vector<size_t> fixed_tail_;
  Shape shape_ = Shape::kParts;
  std::string exact_;
  std::shared_ptr<const std::regex> regexp_;
};

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

Result<CompiledComponent> compile_protocol(std::string text) {
  return CompiledComponent::compile(std::move(text), {}, detail::canonical_protocol);
}

bool matches_a_special_scheme(const CompiledComponent& protocol) {
  for (auto scheme : kSpecialSchemes)
    if (protocol.matches(scheme)) return true;
  return false;
}

bool is_ipv6_hostname_pattern(std::string_view text) {
  if (text.size() < 2) return false;
  return text[0] == '[' || text.starts_with("{[") || text.starts_with("\\[");
}

}  // namespace

struct UrlPattern::Compiled {
  std::string text;
  std::array<CompiledComponent, kUrlComponentCount> components;
};

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
  auto fault = [&](const Error& error) {
    return fail("invalid URL pattern `" + std::string(constructor_string) + "`: " + error.message);
  };
  const std::function<Result<bool>(std::string_view)> protocol_is_special = [](std::string_view text) -> Result<bool> {
    auto protocol = compile_protocol(std::string(text));
    if (!protocol) return std::unexpected(protocol.error());
    return matches_a_special_scheme(*protocol);
  };
  auto split = detail::parse_constructor_string(constructor_string, protocol_is_special);
  if (!split) return fault(split.error());
  if (!(*split)[static_cast<size_t>(UrlComponent::kProtocol)])
    return fault(Error("a pattern without a base URL needs a protocol"));

  std::array<std::string, kUrlComponentCount> texts;
  for (size_t k = 0; k < kUrlComponentCount; ++k) texts[k] = (*split)[k].value_or("*");
  auto& protocol_text = texts[static_cast<size_t>(UrlComponent::kProtocol)];
  auto& port_text = texts[static_cast<size_t>(UrlComponent::kPort)];
  if (auto port = default_port(protocol_text); port && port_text == std::to_string(*port)) port_text.clear();

  auto compiled = std::make_shared<Compiled>();
  compiled->text = std::string(constructor_string);
  auto put = [&](UrlComponent which, Result<CompiledComponent> component) -> Result<void> {
    if (!component) return fault(component.error());
    compiled->components[static_cast<size_t>(which)] = std::move(*component);
    return {};
  };
  auto text_of = [&](UrlComponent which) { return texts[static_cast<size_t>(which)]; };
  auto plain = [](std::string (*encode)(std::string_view)) {
    return detail::EncodingCallback([encode](std::string_view v) -> Result<std::string> { return encode(v); });
  };

  if (auto r = put(UrlComponent::kProtocol, compile_protocol(text_of(UrlComponent::kProtocol))); !r) return std::unexpected(r.error());
  for (auto which : {UrlComponent::kUsername, UrlComponent::kPassword})
    if (auto r = put(which, CompiledComponent::compile(text_of(which), {}, plain(detail::canonical_userinfo))); !r)
      return std::unexpected(r.error());
  const std::string hostname = text_of(UrlComponent::kHostname);
  const detail::EncodingCallback host_encoding =
      is_ipv6_hostname_pattern(hostname) ? detail::EncodingCallback(detail::canonical_ipv6_hostname)
                                         : detail::EncodingCallback(detail::canonical_hostname);
  if (auto r = put(UrlComponent::kHostname, CompiledComponent::compile(hostname, {".", ""}, host_encoding)); !r)
    return std::unexpected(r.error());
  const detail::EncodingCallback port_encoding = [](std::string_view v) { return detail::canonical_port(v, ""); };
  if (auto r = put(UrlComponent::kPort, CompiledComponent::compile(text_of(UrlComponent::kPort), {}, port_encoding)); !r)
    return std::unexpected(r.error());
  const bool special = matches_a_special_scheme(compiled->components[static_cast<size_t>(UrlComponent::kProtocol)]);
  auto pathname = special ? CompiledComponent::compile(text_of(UrlComponent::kPathname), {"/", "/"}, detail::canonical_pathname)
                          : CompiledComponent::compile(text_of(UrlComponent::kPathname), {}, plain(detail::canonical_opaque_pathname));
  if (auto r = put(UrlComponent::kPathname, std::move(pathname)); !r) return std::unexpected(r.error());
  if (auto r = put(UrlComponent::kSearch, CompiledComponent::compile(text_of(UrlComponent::kSearch), {}, plain(detail::canonical_search))); !r)
    return std::unexpected(r.error());
  if (auto r = put(UrlComponent::kHash, CompiledComponent::compile(text_of(UrlComponent::kHash), {}, plain(detail::canonical_hash))); !r)
    return std::unexpected(r.error());
  return UrlPattern(std::move(compiled));
}

bool UrlPattern::test(std::string_view url) const {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  return test(url_components(*parsed));
}

bool UrlPattern::test(const UrlComponents& c) const {
  const auto& k = compiled_->components;
  auto at = [&](UrlComponent which) -> const CompiledComponent& { return k[static_cast<size_t>(which)]; };
  return at(UrlComponent::kProtocol).matches(c.protocol) && at(UrlComponent::kHostname).matches(c.hostname) &&
         at(UrlComponent::kPort).matches(c.port) && at(UrlComponent::kPathname).matches(c.pathname) &&
         at(UrlComponent::kUsername).matches(c.username) && at(UrlComponent::kPassword).matches(c.password) &&
         at(UrlComponent::kSearch).matches(c.search) && at(UrlComponent::kHash).matches(c.hash);
}

const std::string& UrlPattern::text() const { return compiled_->text; }

const std::string& UrlPattern::component_text(UrlComponent component) const {
  return compiled_->components[static_cast<size_t>(component)].text();
}

}  // namespace weft::patterns
