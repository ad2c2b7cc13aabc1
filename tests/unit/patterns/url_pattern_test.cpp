#include "patterns/url_pattern.hpp"

#include <gtest/gtest.h>

#include "case_name.hpp"

namespace weft::patterns {
namespace {

struct MatchCase {
  const char* pattern;
  const char* url;
  bool expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << '"' << c.pattern << "\" ~ \"" << c.url << "\" " << (c.expected ? "matches" : "does not match");
}

const auto kMatchCaseNames =
    testing_support::case_names([](const MatchCase& c) { return std::tuple{c.pattern, c.url}; });

class UrlPatternMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatching, TestsEveryComponent) {
  const MatchCase& c = GetParam();
  auto pattern = UrlPattern::compile(c.pattern);
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->test(c.url), c.expected) << c.pattern << " ~ " << c.url;
}

INSTANTIATE_TEST_SUITE_P(ProgramPatterns, UrlPatternMatching, ::testing::Values(
    // https only, any subdomain but not the bare domain, any path, the default port only.
    MatchCase{"https://*.tapwren.com/*", "https://learn.tapwren.com", true},
    MatchCase{"https://*.tapwren.com/*", "https://learn.tapwren.com/app/index.html?x=1#top", true},
    MatchCase{"https://*.tapwren.com/*", "https://a.b.tapwren.com/", true},
    MatchCase{"https://*.tapwren.com/*", "https://LEARN.TAPWREN.COM:443/", true},
    MatchCase{"https://*.tapwren.com/*", "https://user:pw@learn.tapwren.com/", true},
    MatchCase{"https://*.tapwren.com/*", "https://tapwren.com/", false},
    MatchCase{"https://*.tapwren.com/*", "http://learn.tapwren.com/", false},
    MatchCase{"https://*.tapwren.com/*", "https://learn.tapwren.com:8443/", false},
    MatchCase{"https://*.tapwren.com/*", "https://learn.tapwren.com.evil.example/", false},
    MatchCase{"https://*.tapwren.com/*", "https://eviltapwren.com/", false},
    MatchCase{"https://*.tapwren.com/*", "wss://learn.tapwren.com/", false},
    MatchCase{"https://*.tapwren.com/*", "not a url", false},
    // The test variant's pattern admits any port.
    MatchCase{"https://*.localhost:*/*", "https://course.localhost:18443/", true},
    MatchCase{"https://*.localhost:*/*", "https://course.localhost/", true},
    MatchCase{"https://*.localhost:*/*", "https://localhost:18443/", false},
    MatchCase{"https://*.localhost:*/*", "http://course.localhost:18443/", false}), kMatchCaseNames);

// Examples in the manner of the standard's own: named groups, regexp groups, modifiers, groups.
INSTANTIATE_TEST_SUITE_P(StandardSyntax, UrlPatternMatching, ::testing::Values(
    MatchCase{"https://example.com/2022/feb/*", "https://example.com/2022/feb/xc44rsz", true},
    MatchCase{"https://example.com/2022/feb/*", "https://example.com/2022/feb", false},
    MatchCase{"https://example.com/blog/:title", "https://example.com/blog/hello-world", true},
    MatchCase{"https://example.com/blog/:title", "https://example.com/blog/hello/world", false},
    MatchCase{"https://example.com/blog/:title", "https://example.com/blog/", false},
    MatchCase{"https://:subdomain.example.com/", "https://shop.example.com/", true},
    MatchCase{"https://:subdomain.example.com/", "https://a.shop.example.com/", false},
    MatchCase{"https://example.com/books/:id(\\d+)", "https://example.com/books/123", true},
    MatchCase{"https://example.com/books/:id(\\d+)", "https://example.com/books/abc", false},
    MatchCase{"https://example.com/(blog|news)/*", "https://example.com/news/today", true},
    MatchCase{"https://example.com/(blog|news)/*", "https://example.com/shop/today", false},
    MatchCase{"https://example.com/product{/:id}?", "https://example.com/product", true},
    MatchCase{"https://example.com/product{/:id}?", "https://example.com/product/5", true},
    MatchCase{"https://example.com/product{/:id}?", "https://example.com/product/", false},
    MatchCase{"https://example.com/foo/:bar?", "https://example.com/foo", true},
    MatchCase{"https://example.com/foo/:bar?", "https://example.com/foo/x", true},
    MatchCase{"https://example.com/foo/:bar+", "https://example.com/foo/a/b/c", true},
    MatchCase{"https://example.com/foo/:bar+", "https://example.com/foo", false},
    MatchCase{"https://example.com/foo/:bar*", "https://example.com/foo", true},
    MatchCase{"https://example.com/foo/:bar*", "https://example.com/foo/a/b", true},
    MatchCase{"https://example.com/foo/:bar*", "https://example.com/foo/", false},
    MatchCase{"https://example.com/(\\d+)+", "https://example.com/1/22/333", true},
    MatchCase{"https://example.com/(\\d+)+", "https://example.com/1/x", false},
    MatchCase{"https://example.com/{a}+b", "https://example.com/aaab", true},
    MatchCase{"https://example.com/{a}+b", "https://example.com/b", false},
    MatchCase{"https://example.com/{a}*b", "https://example.com/b", true},
    MatchCase{"http{s}?://example.com/", "http://example.com/", true},
    MatchCase{"http{s}?://example.com/", "https://example.com/", true},
    MatchCase{"http{s}?://example.com/", "ftp://example.com/", false},
    MatchCase{"https://{*.}?example.com/*", "https://example.com/", true},
    MatchCase{"https://{*.}?example.com/*", "https://www.example.com/", true},
    MatchCase{"https://example.com/search?q=:query", "https://example.com/search?q=cats", true},
    MatchCase{"https://example.com/search?q=:query", "https://example.com/search?q=", false},
    MatchCase{"https://example.com/search?q=:query", "https://example.com/other?q=cats", false},
    MatchCase{"https://example.com/*#:section", "https://example.com/page#intro", true},
    MatchCase{"https://example.com/*#:section", "https://example.com/page", false},
    MatchCase{"https://example.com/*.html", "https://example.com/a/b.html", true},
    MatchCase{"https://example.com/*.html", "https://example.com/.html", true},
    MatchCase{"https://example.com/*.html", "https://example.com/a/b.htm", false},
    MatchCase{"https://example.com/:file.json", "https://example.com/data.json", true},
    MatchCase{"https://example.com/:file.json", "https://example.com/.json", false},
    MatchCase{"https://example.com/:file.json", "https://example.com/a/data.json", false},
    MatchCase{"https://example.com/x{/:a}?/end", "https://example.com/x/q/end", true},
    MatchCase{"https://example.com/x{/:a}?/end", "https://example.com/x/end", true},
    MatchCase{"https://example.com/x{/:a}?/end", "https://example.com/x/q/r/end", false},
    MatchCase{"https://example.com/\\:literal", "https://example.com/:literal", true},
    MatchCase{"https://example.com/\\:literal", "https://example.com/x", false},
    MatchCase{"https://example.com:8080/*", "https://example.com:8080/a", true},
    MatchCase{"https://example.com:8080/*", "https://example.com/a", false},
    MatchCase{"https://example.com:443/*", "https://example.com/a", true},
    MatchCase{"HTTPS://EXAMPLE.com/*", "https://example.com/a", true},
    MatchCase{"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9", true},
    MatchCase{"https://example.com/a/../b", "https://example.com/b", true},
    MatchCase{"mailto:*", "mailto:someone@example.com", true},
    MatchCase{"mailto:*", "tel:+123", false},
    MatchCase{"foo://:host/*", "foo://machine/x", true},
    MatchCase{"https://*:*@example.com/", "https://a:b@example.com/", true}), kMatchCaseNames);

TEST(UrlPattern, SplitsTheConstructorStringAndAppliesDefaults) {
  struct Case {
    const char* pattern;
    std::array<const char*, kUrlComponentCount> components;
  };
  const Case cases[] = {
      {"https://*.corvandel.com/*", {"https", "*", "*", "*.corvandel.com", "", "/*", "*", "*"}},
      {"https://*.localhost:*/*", {"https", "*", "*", "*.localhost", "*", "/*", "*", "*"}},
      {"https://example.com:443/x", {"https", "*", "*", "example.com", "", "/x", "*", "*"}},
      {"https://example.com/foo?bar#baz", {"https", "*", "*", "example.com", "", "/foo", "bar", "baz"}},
      {"https://example.com#baz", {"https", "*", "*", "example.com", "", "/", "", "baz"}},
      {"https://user\\:pass@example.com/", {"https", "user", "pass", "example.com", "", "/", "*", "*"}},
      // A colon followed by a name is a named group, even where a password could start.
      {"https://user:pass@example.com/", {"https", "user:pass", "*", "example.com", "", "/", "*", "*"}},
      {"https://example.com/:id?", {"https", "*", "*", "example.com", "", "/:id?", "*", "*"}},
      {"mailto:*", {"mailto", "*", "*", "", "", "*", "*", "*"}},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    for (size_t k = 0; k < kUrlComponentCount; ++k)
      EXPECT_EQ(pattern->component_text(static_cast<UrlComponent>(k)), c.components[k]) << c.pattern << " component " << k;
    EXPECT_EQ(pattern->text(), c.pattern);
  }
}

TEST(UrlPattern, RefusesMalformedPatterns) {
  for (const char* text : {"/no/protocol", "{*.}?example.com", "https://example.com/(", "https://example.com/(a(b))",
                           "https://example.com/:id/:id", "https://example.com/{abc", "https://example.com/()",
                           "https://example.com/(?x)", "https://example.com:8a/", "https://example.com/([)",
                           "ht tp://example.com/",
                           // Quantifiers that follow a quantifier or nothing, and lone braces: syntax errors of
                           // the regexp grammar (the first never finished compiling).
                           "(.****x)://h/", "https://example.com/(a**)", "https://example.com/(a{2}*)",
                           "https://example.com/(a+?" "?)", "https://example.com/(a|*b)", "https://example.com/(a{)",
                           "https://example.com/(^*)", "https://example.com/((?=a)*)",
                           // Counted repetitions that spell out to more than 1024 atoms: matching took
                           // minutes on a long value.
                           "https://example.com/((?:a{0,300}){0,100}b)", "https://example.com/(a{1025})",
                           "https://example.com/((?:ab){99999999999999999999})"}) {
    auto pattern = UrlPattern::compile(text);
    EXPECT_FALSE(pattern) << "[" << text << "]";
    if (!pattern) {
      EXPECT_NE(pattern.error().message.find("invalid URL pattern"), std::string::npos) << pattern.error().message;
    }
  }
}

// The matcher cannot follow a back-reference, and the library's compiler read a long one into an
// integer that overflowed: each is refused before it reaches the library. An escaped zero or a
// digit in a class is no back-reference.
TEST(UrlPattern, RefusesBackReferencesBeforeTheLibrarySeesThem) {
  for (const char* text : {"https://example.com/(a)(\\1)", "https://example.com/(a)/([x\\d]\\3)",
                           "https://example.com/(a)(\\99999999999999999999999999)"}) {
    auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern) << text;
    EXPECT_NE(pattern.error().message.find("invalid URL pattern"), std::string::npos) << pattern.error().message;
    EXPECT_NE(pattern.error().message.find("back-references are not supported"), std::string::npos)
        << pattern.error().message;
  }
  for (const char* text : {"https://example.com/(a\\0)", "https://example.com/([\\d]+)"}) {
    EXPECT_TRUE(UrlPattern::compile(text)) << text;
  }
}

TEST(UrlPattern, ComponentsCanBeTestedWithoutParsing) {
  auto pattern = UrlPattern::compile("https://*.corvandel.net/*");
  ASSERT_TRUE(pattern);
  UrlComponents origin{"https", "", "", "www.corvandel.net", "", "/", "", ""};
  EXPECT_TRUE(pattern->test(origin));
  origin.port = "444";
  EXPECT_FALSE(pattern->test(origin));
}

TEST(UrlPattern, RegexpGroupsKeepTheirQuantifiersAndStayBoundedOnHostileValues) {
  struct Case {
    const char* pattern;
    std::string url;
    bool expected;
  };
  const std::string base = "https://example.com/";
  const Case cases[] = {
      {"https://example.com/(a{2,3}?b)", base + "aab", true},
      {"https://example.com/(a{2,3}?b)", base + "ab", false},
      {"https://example.com/((?:ab)+)", base + "ababab", true},
      {"https://example.com/((?:ab){3}c{1,}d{0,2})", base + "abababccd", true},
      {"https://example.com/((?:ab){3}c{1,}d{0,2})", base + "ababccd", false},
      {"https://example.com/(\\d*?x)", base + "12x", true},
      // Nested repetitions that a backtracking matcher takes 2^40 steps to refuse.
      {"https://example.com/((?:a+)+b)", base + std::string(40, 'a'), false},
      {"https://example.com/((?:a+)+b)", base + std::string(40, 'a') + "b", true},
      // A value long enough to exhaust the stack of a matcher that recurses per character.
      {"https://example.com/(.*)", base + std::string(1 << 20, 'a'), true},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(pattern->test(c.url), c.expected) << c.pattern << " ~ " << c.url.substr(0, 60);
  }
}

std::string repeated(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(UrlPattern, RegexpGroupsTooLongToCompileSafelyAreRefused) {
  // The regular-expression compiler recurses per bracket and per group: these exhausted the stack.
  const std::string base = "https://example.com/(";
  for (const std::string& text : {base + repeated("[a]", 200000) + ")", base + repeated("(?:", 50000) + "a" + repeated(")", 50000) + ")"}) {
    auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern) << text.substr(0, 40);
    EXPECT_NE(pattern.error().message.find("longer than 4096 bytes"), std::string::npos) << pattern.error().message.substr(0, 200);
  }
  // A long group within the bound compiles and matches.
  auto within = UrlPattern::compile(base + repeated("[ab]", 900) + ")");
  ASSERT_TRUE(within) << within.error().message.substr(0, 200);
  EXPECT_TRUE(within->test("https://example.com/" + repeated("ab", 450)));
  EXPECT_FALSE(within->test("https://example.com/" + repeated("ab", 449)));
}

TEST(UrlPattern, LongHostileInputIsDecidedQuickly) {
  // Adjacent groups over a long value: each (part, position) pair is decided once.
  auto pattern = UrlPattern::compile("https://example.com/:a-:b-:c-:d-:e-z");
  ASSERT_TRUE(pattern);
  const std::string long_path(600, '-');
  EXPECT_FALSE(pattern->test("https://example.com/" + long_path));
  EXPECT_TRUE(pattern->test("https://example.com/a-b-c-d-e-z"));
}

}  // namespace
}  // namespace weft::patterns
