#pragma once
// A parser for absolute URLs that follows the WHATWG URL standard for the URLs that pages and the
// program's patterns use: special and non-special schemes, credentials, domains and IPv4
// addresses, ports (the default port of a special scheme is dropped), paths with "." and ".."
// segments, queries and fragments, percent-encoding with the standard's sets.
//
// Not supported (such input fails to parse): relative references (there is no base URL),
// internationalized domain names (a host with non-ASCII characters), and bracketed IPv6
// addresses are kept as written in lower case rather than re-serialized.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace weft::patterns {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized; absent for URLs without an authority
  std::optional<uint16_t> port;     // absent when not given or equal to the scheme's default
  std::string path;                 // serialized ("/a/b", or the opaque path)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

Result<Url> parse_url(std::string_view input);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The eight components a URL pattern matches, as the URL Pattern standard takes them from a URL.
struct UrlComponents {
  std::string protocol;
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
};

UrlComponents url_components(const Url& url);

}  // namespace weft::patterns
