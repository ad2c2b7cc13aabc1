/*
 * Parses absolute URLs into their parts and canonicalizes single component values. parse_url trims
 * the input, reads the scheme, and cuts off the fragment and then the query. It then takes one of
 * three routes: file URLs, URLs with an authority (split by parse_authority through parse_host and
 * parse_port), and URLs with only a path, where parse_path resolves "." and ".." segments. Hosts
 * of special schemes are percent-decoded, lower-cased and rewritten as dotted IPv4 text when their
 * last label is numeric. The detail functions reuse percent_encode and these steps for one
 * component value at a time.
 */
#include "patterns/url.hpp"

#include <array>
#include <vector>

#include "url_canonical.hpp"

namespace weft::patterns {
namespace {

using detail::EncodeSet;
using detail::percent_encode;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters that may not appear in any host; a non-special host holding one is refused.
bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse every C0 control, "%" and DEL, and this check runs on the percent-decoded
// text.
bool is_forbidden_domain_code_point(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b < 0x20 || c == '%' || b == 0x7F;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes only a "%" followed by two hex digits, so "%41" gives "A" while "%4" and "%zz" stay as
// written.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  // The prefix picks the radix: "0x1F" is 31, "017" is 15, a lone "0" is decimal 0, a bare "0x" is
  // 0, and "08" is refused.
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + static_cast<uint64_t>(digit);
    // The cap also keeps value times 16 within 64 bits, so no digit string can wrap around.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far beyond any valid address
  }
  return value;
}

// Splits at every "." and keeps empty labels, so "a.b." gives "a", "b" and "". An empty text gives
// one empty label, which keeps back() usable.
std::vector<std::string_view> split_labels(std::string_view host) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      labels.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  return labels;
}

bool ends_in_a_number(std::string_view host) {
  auto labels = split_labels(host);
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  const std::string_view last = labels.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto labels = split_labels(host);
  if (labels.back().empty() && labels.size() > 1) labels.pop_back();
  // More than four parts is refused, and an empty part as in "1..2" fails at parse_ipv4_number.
  if (labels.size() > 4) return fail("invalid IPv4 address `" + std::string(host) + "`");
  std::vector<uint64_t> numbers;
  for (auto label : labels) {
    auto number = parse_ipv4_number(label);
    if (!number) return fail("invalid IPv4 address `" + std::string(host) + "`");
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address `" + std::string(host) + "`");
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address `" + std::string(host) + "`");
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

Result<std::string> parse_ipv6_text(std::string_view bracketed) {
  // "[" address "]": hexadecimal digits, ":" and "." only; kept in lower case.
  if (bracketed.size() < 3 || bracketed.front() != '[' || bracketed.back() != ']')
    return fail("invalid IPv6 address `" + std::string(bracketed) + "`");
  std::string out = "[";
  for (char c : bracketed.substr(1, bracketed.size() - 2)) {
    if (hex_value(c) < 0 && c != ':' && c != '.') return fail("invalid IPv6 address `" + std::string(bracketed) + "`");
    out += ascii_lower(c);
  }
  return out + "]";
}

// A bracketed host only gets a character check. A non-special host has bytes below 0x20 or above
// 0x7E percent-encoded. A special host is decoded, lower-cased and checked as a domain or IPv4
// address, so "EXAMPLE.com" gives "example.com".
Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') return parse_ipv6_text(input);
  if (!special) {
    for (char c : input)
      if (is_forbidden_host_code_point(c)) return fail("invalid host `" + std::string(input) + "`");
    return percent_encode(input, EncodeSet::kC0Control);
  }
  // Decoding comes first so that an encoded character is checked like a written one: "%2F" turns
  // into "/" and is refused.
  std::string domain = percent_decode(input);
  for (char& c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return fail("internationalized host names are not supported: `" + std::string(input) + "`");
    c = ascii_lower(c);
  }
  if (domain.empty()) return fail("empty host");
  for (char c : domain)
    if (is_forbidden_domain_code_point(c)) return fail("invalid host `" + std::string(input) + "`");
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

// Dot segments may be percent-encoded in either case, so "%2e", ".%2E" and "%2E%2e" all count.
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  if (s.size() == 4) {
    std::string lower;
    for (char c : s) lower += ascii_lower(c);
    return lower == ".%2e" || lower == "%2e.";
  }
  return s.size() == 6 && (s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E") && (s.substr(3) == "%2e" || s.substr(3) == "%2E");
}

// The path state of the URL parser over `text` (the path and nothing after it): segments split
// at "/" (and "\" for special schemes), "." dropped and ".." removing the segment before it.
std::string parse_path(std::string_view text, bool special) {
  auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
  std::vector<std::string> segments;
  std::string buffer;
  // One leading separator is skipped. Each segment is percent-encoded with the path set, which
  // leaves "%" alone, so the dot tests see encoded dots as written.
  size_t i = !text.empty() && is_separator(text[0]) ? 1 : 0;
  for (;;) {
    const bool at_end = i == text.size();
    if (at_end || is_separator(text[i])) {
      // A ".." or "." at the end leaves an empty last segment, so the path ends in "/". "/a/b/.."
      // gives "/a/", "/a/b/../c" gives "/a/c", and ".." at the root stays at the root.
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (at_end) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (at_end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (at_end) break;
      ++i;
      continue;
    }
    buffer += percent_encode(text.substr(i, 1), EncodeSet::kPath);
    ++i;
  }
  // Each segment gets a leading "/", so an empty text yields "/" and "/a/" keeps its trailing
  // separator.
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

// Reads decimal digits only and refuses anything past 65535 digit by digit, so the value cannot
// wrap. The scheme's default port is dropped: ("80", "http") gives none, while ("8080", "http")
// gives 8080.
Result<std::optional<uint16_t>> parse_port(std::string_view text, std::string_view scheme) {
  if (text.empty()) return std::optional<uint16_t>{};
  uint32_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return fail("invalid port `" + std::string(text) + "`");
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return fail("port out of range `" + std::string(text) + "`");
  }
  if (default_port(scheme) == value) return std::optional<uint16_t>{};
  return std::optional<uint16_t>(static_cast<uint16_t>(value));
}

// Splits an authority into credentials, host and port.
Result<void> parse_authority(std::string_view authority, bool special, Url& url) {
  // The last "@" ends the credentials, so "a@b@host" has the user "a%40b". The user runs up to the
  // first ":" of the credentials, and the rest is the password.
  std::string_view host_and_port = authority;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    host_and_port = authority.substr(at + 1);
    const auto colon = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::kUserinfo);
    if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::kUserinfo);
    if (host_and_port.empty()) return fail("credentials without a host");
  }
  // The port colon is searched outside brackets so the colons of an IPv6 address stay in the host.
  size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t i = 0; i < host_and_port.size(); ++i) {
    if (host_and_port[i] == '[') in_brackets = true;
    else if (host_and_port[i] == ']') in_brackets = false;
    else if (host_and_port[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host_text = host_and_port.substr(0, colon);
  if (special && host_text.empty()) return fail("a special URL needs a host");
  // A port or credentials need a host before them, whatever the scheme ("foo://u@:", "foo://:1").
  if (host_text.empty() && colon != std::string_view::npos) return fail("a port without a host");
  if (host_text.empty()) {
    url.host = "";
  } else {
    auto host = parse_host(host_text, special);
    if (!host) return std::unexpected(host.error());
    url.host = std::move(*host);
  }
  if (colon != std::string_view::npos) {
    // The default port depends on the scheme, so url.scheme must already be set, as parse_url does
    // before calling here.
    auto port = parse_port(host_and_port.substr(colon + 1), url.scheme);
    if (!port) return std::unexpected(port.error());
    url.port = *port;
  }
  return {};
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Special schemes are those with a default port, plus "file", which has none.
bool is_special_scheme(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

Result<Url> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // Tabs, newlines and carriage returns are dropped everywhere, even inside the scheme.
  std::string input;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  std::string_view rest = input;

  Url url;
  // The scheme is a letter followed by letters, digits, "+", "-" or ".". Without a ":" right after
  // it, as in a relative reference like "/a", parsing fails.
  if (rest.empty() || !is_ascii_alpha(rest[0])) return fail("not an absolute URL: `" + input + "`");
  size_t colon = 1;
  while (colon < rest.size() && (is_ascii_alpha(rest[colon]) || is_ascii_digit(rest[colon]) || rest[colon] == '+' ||
                                 rest[colon] == '-' || rest[colon] == '.'))
    ++colon;
  if (colon == rest.size() || rest[colon] != ':') return fail("not an absolute URL: `" + input + "`");
  for (char c : rest.substr(0, colon)) url.scheme += ascii_lower(c);
  rest.remove_prefix(colon + 1);
  const bool special = is_special_scheme(url.scheme);

  // The fragment and the query come off the end first; neither takes part in the rest.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    // Only the first "#" counts, and a "?" after it belongs to the fragment. The query is searched
    // only in what comes before the fragment.
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::kFragment);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = percent_encode(rest.substr(question + 1), special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    rest = rest.substr(0, question);
  }

  auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (url.scheme == "file") {
    if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
      rest.remove_prefix(2);
      size_t end = 0;
      while (end < rest.size() && !is_separator(rest[end])) ++end;
      auto host_text = rest.substr(0, end);
      std::string host;
      if (!host_text.empty()) {
        auto parsed = parse_host(host_text, true);
        if (!parsed) return std::unexpected(parsed.error());
        host = *parsed == "localhost" ? "" : *parsed;
      }
      url.host = host;
      rest.remove_prefix(end);
    } else {
      url.host = "";
    }
    url.path = parse_path(rest, true);
    return url;
  }
  if (special) {
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
  } else {
    // No authority: a path of segments, or an opaque path.
    if (!rest.empty() && rest[0] == '/') url.path = parse_path(rest, false);
    else url.path = percent_encode(rest, EncodeSet::kC0Control);
    return url;
  }
  // The authority ends at the first separator; "?" and "#" were already cut off, so they cannot
  // end it.
  size_t end = 0;
  while (end < rest.size() && !is_separator(rest[end])) ++end;
  if (auto result = parse_authority(rest.substr(0, end), special, url); !result) return std::unexpected(result.error());
  rest.remove_prefix(end);
  if (special || !rest.empty()) url.path = parse_path(rest, special);
  return url;
}

// Absent parts become empty texts, so an absent host and an empty host give the same hostname, and
// a dropped default port gives an empty port.
UrlComponents url_components(const Url& url) {
  UrlComponents components;
  components.protocol = url.scheme;
  components.username = url.username;
  components.password = url.password;
  components.hostname = url.host.value_or("");
  components.port = url.port ? std::to_string(*url.port) : "";
  components.pathname = url.path;
  components.search = url.query.value_or("");
  components.hash = url.fragment.value_or("");
  return components;
}

namespace detail {

// Every set encodes bytes outside 0x20..0x7E, in upper-case hex. The fragment set adds space, '"',
// "<", ">" and "`", and the query set adds space, '"', "#", "<" and ">". The special-query set
// adds "'" to the query set, and the path set adds "?", "`", "{" and "}" to it. The userinfo set
// adds "/", ":", ";", "=", "@", "[" through "^" and "|" to the path set.
std::string percent_encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto in_set = [set](unsigned char b) {
    if (b < 0x20 || b > 0x7E) return true;
    if (set == EncodeSet::kC0Control) return false;
    if (set == EncodeSet::kFragment) return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    const bool query = b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    if (set == EncodeSet::kQuery) return query;
    if (set == EncodeSet::kSpecialQuery) return query || b == '\'';
    const bool path = query || b == '?' || b == '`' || b == '{' || b == '}';
    if (set == EncodeSet::kPath) return path;
    return path || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|';
  };
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (in_set(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Checks a protocol by parsing it in front of "://dummy.test", and the scheme must take up the
// whole value. "HTTP" gives "http", while a value with a tab or a leading space fails because the
// parser drops those and the scheme comes out shorter.
Result<std::string> canonical_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = parse_url(std::string(value) + "://dummy.test");
  if (!url) return fail("invalid protocol `" + std::string(value) + "`");
  if (url->scheme.size() != value.size()) return fail("invalid protocol `" + std::string(value) + "`");
  return url->scheme;
}

std::string canonical_userinfo(std::string_view value) { return percent_encode(value, EncodeSet::kUserinfo); }

// Only lower-cases and checks: "%" is allowed, nothing is percent-decoded and no IPv4 number is
// rewritten.
Result<std::string> canonical_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  std::string out;
  for (char c : value) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return fail("internationalized host names are not supported: `" + std::string(value) + "`");
    if (is_forbidden_domain_code_point(c) && c != '%') return fail("invalid hostname `" + std::string(value) + "`");
    out += ascii_lower(c);
  }
  return out;
}

Result<std::string> canonical_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (hex_value(c) < 0 && c != '[' && c != ']' && c != ':') return fail("invalid IPv6 hostname `" + std::string(value) + "`");
    out += ascii_lower(c);
  }
  return out;
}

// ("443", "https") gives the empty text because the default port is dropped; a non-number or a
// value over 65535 fails.
Result<std::string> canonical_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  auto port = parse_port(value, protocol);
  if (!port) return std::unexpected(port.error());
  return *port ? std::to_string(**port) : std::string();
}

// A value without a leading "/" is parsed behind "/-", and two characters are then cut from the
// result so dot segments still resolve; "foo/./bar" gives "foo/bar".
Result<std::string> canonical_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  std::string result = parse_path(modified, false);
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

std::string canonical_opaque_pathname(std::string_view value) { return percent_encode(value, EncodeSet::kC0Control); }
std::string canonical_search(std::string_view value) { return percent_encode(value, EncodeSet::kQuery); }
std::string canonical_hash(std::string_view value) { return percent_encode(value, EncodeSet::kFragment); }

}  // namespace detail
}  // namespace weft::patterns
