// The glob matcher: a pattern line and a candidate text, under both separator rules. Whatever the
// pattern, compiling and matching end; escaped text matches itself and nothing longer.

#include "fuzz_support.hpp"
#include "patterns/glob_pattern.hpp"

using namespace weft;
using patterns::GlobPattern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [pattern_text, candidate] = fuzz::split_line(fuzz::input_text(data, size));
  // Patterns are the program's own data (capabilities, scopes): matching costs the pattern's size
  // times the candidate's, so only the candidate is left to grow long.
  if (pattern_text.size() > 1024) return 0;
  for (const auto options : {patterns::GlobOptions{}, patterns::kPathGlob}) {
    if (auto pattern = GlobPattern::compile(pattern_text, options)) {
      (void)pattern->matches(candidate);
      fuzz::require(pattern->text() == pattern_text, "a compiled pattern keeps its text", pattern_text);
    }
    auto escaped = GlobPattern::compile(patterns::escape_glob(candidate), options);
    fuzz::require(escaped.has_value(), "escaped text compiles", candidate);
    fuzz::require(escaped->matches(candidate), "escaped text matches itself", candidate);
    fuzz::require(!escaped->matches(std::string(candidate) + "x"), "escaped text matches nothing longer", candidate);
  }
  return 0;
}
