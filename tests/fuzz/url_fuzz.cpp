// The URL parser: any text either fails or gives components of printable ASCII (everything else
// is percent-encoded), and the URL written back from them parses to the same components.

#include <string>

#include "fuzz_support.hpp"
#include "patterns/url.hpp"

using namespace weft;
using patterns::Url;

namespace {

bool printable_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The standard's serializer, for the URLs the parser gives.
std::string serialize(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (url.path.starts_with("//")) {
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

bool same(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
         a.port == b.port && a.path == b.path && a.query == b.query && a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  auto url = patterns::parse_url(text);
  if (!url) return 0;
  const auto c = patterns::url_components(*url);
  for (const std::string* part : {&c.protocol, &c.username, &c.password, &c.hostname, &c.port, &c.pathname, &c.search, &c.hash})
    fuzz::require(printable_ascii(*part), "URL components are printable ASCII", text);
  const std::string written = serialize(*url);
  auto again = patterns::parse_url(written);
  fuzz::require(again.has_value(), "a written URL parses", written);
  fuzz::require(same(*url, *again), "a written URL parses to the same components", written);
  return 0;
}
