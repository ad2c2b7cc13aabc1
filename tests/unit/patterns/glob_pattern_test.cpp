#include "patterns/glob_pattern.hpp"

#include <gtest/gtest.h>

#include "case_name.hpp"

namespace weft::patterns {
namespace {

struct GlobCase {
  const char* pattern;
  const char* candidate;
  bool label_match;  // without literal separators (labels, URL texts)
  bool path_match;   // with literal separators (file paths)
};

void PrintTo(const GlobCase& c, std::ostream* os) {
  *os << '"' << c.pattern << "\" ~ \"" << c.candidate << "\" label " << c.label_match << " path " << c.path_match;
}

class GlobMatching : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatching, MatchesTheWholeTextUnderBothSeparatorRules) {
  const GlobCase& c = GetParam();
  auto label = GlobPattern::compile(c.pattern);
  auto path = GlobPattern::compile(c.pattern, kPathGlob);
  ASSERT_TRUE(label) << label.error().message;
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(label->matches(c.candidate), c.label_match) << c.pattern << " ~ " << c.candidate;
  EXPECT_EQ(path->matches(c.candidate), c.path_match) << c.pattern << " ~ " << c.candidate << " (path)";
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobMatching, ::testing::Values(
    // Window labels: whole label, case-sensitive.
    GlobCase{"*", "main", true, true},
    GlobCase{"*", "", true, true},
    GlobCase{"main", "main", true, true},
    GlobCase{"main", "Main", false, false},
    GlobCase{"main", "mainx", false, false},
    GlobCase{"main", "xmain", false, false},
    GlobCase{"main*", "main", true, true},
    GlobCase{"remote*", "remoteWebview", true, true},
    GlobCase{"*Webview", "configWebview", true, true},
    GlobCase{"*Webview", "configwebview", false, false},
    GlobCase{"?ain", "main", true, true},
    GlobCase{"?ain", "ain", false, false},
    GlobCase{"m??n", "main", true, true},
    GlobCase{"[mn]ain", "nain", true, true},
    GlobCase{"[a-m]ain", "main", true, true},
    GlobCase{"[a-l]ain", "main", false, false},
    GlobCase{"[!m]ain", "main", false, false},
    GlobCase{"[!m]ain", "pain", true, true},
    GlobCase{"[]]x", "]x", true, true},
    GlobCase{"[!]]x", "]x", false, false},
    GlobCase{"[a-]", "-", true, true},
    GlobCase{"*a*b*", "xxaxxbxx", true, true},
    GlobCase{"*a*b*", "xxbxxaxx", false, false},
    GlobCase{"\xC3\xA9?", "\xC3\xA9\xC3\xA9", true, true},  // "?" is one character, not one byte
    // Separators: only the path rules stop "*", "?" and bracket sets at "/".
    GlobCase{"a*b", "a/b", true, false},
    GlobCase{"a?b", "a/b", true, false},
    GlobCase{"a[!x]b", "a/b", true, false},
    GlobCase{"/home/*", "/home/user", true, true},
    GlobCase{"/home/*", "/home/user/file", true, false},
    GlobCase{"https://*", "https://example.com/a/b", true, false},
    GlobCase{"mailto:*", "mailto:someone@example.com", true, true},
    // "**" crosses folders.
    GlobCase{"/**", "/", true, true},
    GlobCase{"/**", "/a/b/c.txt", true, true},
    GlobCase{"/**", "relative/path", false, false},
    GlobCase{"/data/**", "/data", false, false},
    GlobCase{"/data/**", "/data/", true, true},
    GlobCase{"/data/**", "/data/x/y", true, true},
    GlobCase{"/data/**", "/database/x", false, false},
    GlobCase{"/a/**/b", "/a/b", true, true},
    GlobCase{"/a/**/b", "/a/x/y/b", true, true},
    GlobCase{"/a/**/b", "/a/xb", false, false},
    GlobCase{"**/*.txt", "notes.txt", true, true},
    GlobCase{"**/*.txt", "a/b/notes.txt", true, true},
    GlobCase{"**/*.txt", "a/b/notes.txt/x", false, false},
    GlobCase{"**/*.txt", "a/b.txt/notes", false, false},
    GlobCase{"**", "anything/at/all", true, true},
    GlobCase{"/a/**/**/b", "/a/b", true, true},
    // A wildcard matches a dot at the start of a name.
    GlobCase{"/home/*", "/home/.config", true, true},
    GlobCase{"/home/?bashrc", "/home/.bashrc", true, true},
    GlobCase{"/home/**", "/home/.cache/x", true, true}),
    testing_support::case_names([](const GlobCase& c) { return std::tuple{c.pattern, c.candidate}; }));

TEST(GlobPattern, RefusesMalformedPatterns) {
  for (const char* text : {"[abc", "a**", "**b", "a/**b", "***", "[z-a]", "[!"}) {
    auto pattern = GlobPattern::compile(text);
    EXPECT_FALSE(pattern) << text;
    if (!pattern) {
      EXPECT_NE(pattern.error().message.find(text), std::string::npos) << pattern.error().message;
    }
  }
}

TEST(GlobPattern, EscapedTextMatchesOnlyItself) {
  const std::string path = "/tmp/a[1]*?b.txt";
  auto pattern = GlobPattern::compile(escape_glob(path), kPathGlob);
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_TRUE(pattern->matches(path));
  EXPECT_FALSE(pattern->matches("/tmp/a1xyb.txt"));
  EXPECT_FALSE(pattern->matches("/tmp/a[1]*?b.txtx"));
  EXPECT_EQ(pattern->text(), "/tmp/a[[]1[]][*][?]b.txt");
}

TEST(GlobPattern, LongCandidatesAndPatternsStayCorrect) {
  // Many stars against a long text that almost matches: the automaton needs no backtracking.
  std::string text(5000, 'a');
  auto stars = GlobPattern::compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(stars);
  EXPECT_FALSE(stars->matches(text));
  EXPECT_TRUE(stars->matches(text + "b"));
  // A pattern with more states than the inline state set holds.
  std::string long_pattern;
  for (int i = 0; i < 300; ++i) long_pattern += "?";
  auto questions = GlobPattern::compile(long_pattern + "*");
  ASSERT_TRUE(questions);
  EXPECT_FALSE(questions->matches(std::string(299, 'x')));
  EXPECT_TRUE(questions->matches(std::string(300, 'x')));
}

}  // namespace
}  // namespace weft::patterns
