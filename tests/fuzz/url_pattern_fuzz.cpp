// URL patterns: a pattern line and a URL. Compiling either fails or gives a pattern whose test of
// any URL ends (libFuzzer's timeout catches a test or a compilation that runs away).

#include <string>

#include "fuzz_support.hpp"
#include "patterns/url_pattern.hpp"

using namespace weft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [pattern_text, url] = fuzz::split_line(fuzz::input_text(data, size));
  auto pattern = patterns::UrlPattern::compile(pattern_text);
  if (!pattern) {
    fuzz::require(pattern.error().message.find("invalid URL pattern") != std::string::npos,
                  "a refused pattern says so", pattern.error().message);
    return 0;
  }
  fuzz::require(pattern->text() == pattern_text, "a compiled pattern keeps its text", pattern_text);
  (void)pattern->test(url);
  return 0;
}
