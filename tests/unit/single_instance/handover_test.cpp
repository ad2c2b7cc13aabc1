// The hand-over text a second launch sends and what the first copy reads from it.

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "case_name.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/utf8.hpp"

namespace weft::single_instance {
namespace {

using namespace std::string_literals;

// Each guard name is the identifier followed by a hyphen and its own suffix.
TEST(GuardNames, AreTheIdentifierWithTheirSuffixes) {
  const GuardNames names = guard_names("com.corvandel.app");
  EXPECT_EQ(names.window_class, "com.corvandel.app-sic");
  EXPECT_EQ(names.window_title, "com.corvandel.app-siw");
  EXPECT_EQ(names.mutex, "com.corvandel.app-sim");
}

// The size is 17 bytes of folder, a bar, 20 bytes of program path, twice a bar and 7 bytes of
// flag, then the NUL: 17 + 1 + 20 + 8 + 8 + 1 = 55. The s literal keeps that NUL in the expected
// text.
TEST(HandOverText, IsTheFolderABarTheArgumentsJoinedByBarsAndANul) {
  const std::vector<std::string> args = {"/opt/keyloft/keyloft", "--flag1", "--flag2"};
  const std::string text = make_handover_text("/home/ada/lessons", args);
  EXPECT_EQ(text, "/home/ada/lessons|/opt/keyloft/keyloft|--flag1|--flag2\0"s);
  EXPECT_EQ(text.size(), 55u) << "the count includes the NUL byte";
  EXPECT_EQ(read_handover_text(text), (HandOver{args, "/home/ada/lessons"}));
}

// An empty folder still leaves the leading bar, and an empty last argument leaves a bar just
// before the NUL.
TEST(HandOverText, AnUnreadableFolderTravelsEmptyAndBarsInArgumentsAreNotEscaped) {
  const std::vector<std::string> args = {"/bin/k", "a|b", ""};
  const std::string text = make_handover_text("", args);
  EXPECT_EQ(text, "|/bin/k|a|b|\0"s);
  // The first copy cannot tell the bar apart: the argument arrives as two.
  EXPECT_EQ(read_handover_text(text), (HandOver{{"/bin/k", "a", "b", ""}, ""}));
}

struct ReadCase {
  const char* what;
  std::string bytes;
  HandOver expected;
};

// Prints only the label in failure messages, as the other PrintTo overloads in these tests do.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadHandOverText : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadHandOverText, SplitsDecodesAndStopsAtTheFirstNul) {
  EXPECT_EQ(read_handover_text(GetParam().bytes), GetParam().expected) << GetParam().what;
}

// Reading splits at every bar and takes the first piece as the folder and the rest as arguments.
// It keeps empty pieces and stops at the first NUL or the end. Ill-formed bytes become U+FFFD
// without a cut-off sequence swallowing the bar that follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadHandOverText,
    testing::Values(
        ReadCase{"no bar: all folder, no arguments", "C:\\Work\\lessons\0"s, {{}, "C:\\Work\\lessons"}},
        ReadCase{"empty text", "", {{}, ""}},
        ReadCase{"empty pieces are kept", "|||\0"s, {{"", "", ""}, ""}},
        ReadCase{"bytes after the first NUL are ignored", "/w|a\0|b\0"s, {{"a"}, "/w"}},
        ReadCase{"no NUL: every byte counts", "/w|a|b", {{"a", "b"}, "/w"}},
        ReadCase{"non-ASCII stands as it is", "/home/zoë|日本|🚀\0"s, {{"日本", "🚀"}, "/home/zoë"}},
        ReadCase{"a stray byte becomes one U+FFFD", "/w|a\xff" "b\0"s, {{"a\uFFFDb"}, "/w"}},
        ReadCase{"a cut-off sequence is one U+FFFD and keeps the bar after it", "/w\xe6\x97|x\0"s, {{"x"}, "/w\uFFFD"}}),
    weft::testing_support::case_names([](const auto& c) { return std::tuple{c.what}; }));

struct Utf8Case {
  const char* what;
  std::string bytes;
  std::string decoded;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.what; }

class LossyUtf8 : public testing::TestWithParam<Utf8Case> {};

// The second check ties validity to the lossy decoder: text counts as valid exactly when decoding
// leaves it unchanged.
TEST_P(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
  EXPECT_EQ(weft::utf8_lossy(GetParam().bytes), GetParam().decoded) << GetParam().what;
  EXPECT_EQ(weft::is_valid_utf8(GetParam().bytes), GetParam().bytes == GetParam().decoded) << GetParam().what;
}

// Each maximal ill-formed subpart becomes one U+FFFD. A lead byte that can never start a valid
// sequence, or one whose next byte is out of range, is replaced alone, as in the overlong,
// surrogate and past-U+10FFFF cases. A valid prefix cut short, such as three bytes of a four-byte
// form, becomes a single U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, LossyUtf8,
    testing::Values(
        Utf8Case{"well-formed, one to four bytes", "a\u00e9\u65e5\U0001F680", "a\u00e9\u65e5\U0001F680"},
        Utf8Case{"overlong two-byte form: each byte on its own", "\xc0\xaf", "\uFFFD\uFFFD"},
        Utf8Case{"overlong three-byte form", "\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"past U+10FFFF", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"four-byte sequence cut after three bytes", "\xf0\x9f\x9a" "a", "\uFFFD" "a"},
        Utf8Case{"lone continuation bytes", "\x80\xbf", "\uFFFD\uFFFD"},
        Utf8Case{"cut at the end of the text", "ab\xe2\x82", "ab\uFFFD"}),
    weft::testing_support::case_names([](const auto& c) { return std::tuple{c.what}; }));

}  // namespace
}  // namespace weft::single_instance
