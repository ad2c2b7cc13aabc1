// The debug form of the argument list in the second-instance line.

#include <gtest/gtest.h>

#include "case_name.hpp"
#include "single_instance/debug_form.hpp"

namespace weft::single_instance {
namespace {

using namespace std::string_literals;

struct DebugCase {
  const char* what;
  std::string text;
  std::string form;
};

// Prints only the label, so a failing case is named by it rather than by its raw bytes.
void PrintTo(const DebugCase& c, std::ostream* os) { *os << c.what; }

class DebugForm : public testing::TestWithParam<DebugCase> {};

TEST_P(DebugForm, QuotesAndEscapes) { EXPECT_EQ(debug_form(GetParam().text), GetParam().form) << GetParam().what; }

// The cases show the rules. The text goes in double quotes, and backslash and double quote are
// escaped. Tab, CR, LF and NUL get short escapes. Other controls, combining and enclosing marks,
// and invisible and unassigned characters become lowercase hex without padding. Other non-ASCII
// stays as it is, and ill-formed UTF-8 becomes U+FFFD. The NUL case needs the s literal, or the
// string would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugForm,
    testing::Values(
        DebugCase{"plain", "--flag1", R"("--flag1")"},
        DebugCase{"empty", "", R"("")"},
        DebugCase{"double quote", R"(say "hi")", R"("say \"hi\"")"},
        DebugCase{"single quote stays", "it's", R"("it's")"},
        DebugCase{"backslashes are doubled", R"(C:\Work\lessons)", R"("C:\\Work\\lessons")"},
        DebugCase{"tab, carriage return, line feed, NUL", "a\tb\rc\nd\0e"s, R"("a\tb\rc\nd\0e")"},
        DebugCase{"other controls by code point", "\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
        DebugCase{"a combining mark after its letter", "e\u0301", R"("e\u{301}")"},
        DebugCase{"an enclosing mark", "1\u20e3", R"("1\u{20e3}")"},
        DebugCase{"non-ASCII stays", "zoë 日本語 🚀 \u00ab\u00bb", "\"zoë 日本語 🚀 \u00ab\u00bb\""},
        DebugCase{"invisible characters by code point", "a\u00a0b\u200bc\u2028d\ue000",
                  R"("a\u{a0}b\u{200b}c\u{2028}d\u{e000}")"},
        DebugCase{"an unassigned code point", "\U000E0080", R"("\u{e0080}")"},
        DebugCase{"ill-formed UTF-8 shows as U+FFFD", "a\xff", "\"a\uFFFD\""}),
    weft::testing_support::case_names([](const auto& c) { return std::tuple{c.what}; }));

// A list is each element's quoted form, joined by a comma and a space inside brackets; an empty
// list is just the two brackets.
TEST(DebugForm, ListsAreBracketedAndSeparatedByCommaAndSpace) {
  EXPECT_EQ(debug_form(std::vector<std::string>{}), "[]");
  EXPECT_EQ(debug_form(std::vector<std::string>{"C:\\keyloft.exe", "--flag1", "a \"b\""}),
            R"(["C:\\keyloft.exe", "--flag1", "a \"b\""])");
}

}  // namespace
}  // namespace weft::single_instance
