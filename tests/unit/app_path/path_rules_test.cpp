// Path texts in both styles: normalising, joining, resolving, taking apart, the verbatim prefix.

#include "app_path/path_rules.hpp"

#include <gtest/gtest.h>

namespace weft::app_path {
namespace {

// Short names keep the case tables compact.
constexpr PathStyle W = PathStyle::windows;
constexpr PathStyle P = PathStyle::posix;

struct TextCase {
  PathStyle style;
  std::string input;
  std::string expected;
};

// Used only to label failure messages.
std::string style_name(PathStyle style) { return style == W ? "windows" : "posix"; }

// Windows output always uses backslashes, while posix keeps a backslash as a plain character. A
// relative path that cancels out gives "", yet a lone ".." is kept. A drive root absorbs extra
// "..", and a verbatim prefix is dropped from the result.
TEST(PathRules, NormalizeResolvesDotsAndKeepsTrailingSeparator) {
  const TextCase cases[] = {
      {W, "a/b/../c/", "a\\c\\"},
      {W, ".", "."},
      {W, "..", ".."},
      {W, "a/..", ""},
      {W, "", ""},
      {W, "a/../", ""},  // empty stays empty rather than turning into a root
      {W, "/", "\\"},
      {W, "C:\\a\\.\\b\\..\\..\\..", "C:\\"},
      {W, "C:a\\..\\b", "C:b"},  // drive-relative stays drive-relative
      {W, "\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {W, "\\\\?\\C:\\dir\\sub\\..", "C:\\dir"},
      {W, "../a", "a"},
      {P, "a/b/../c/", "a/c/"},
      {P, "/x/./y/../../..", "/"},
      {P, "a\\b", "a\\b"},  // a backslash is an ordinary character here
      {P, "..", ".."},
      {P, "//a//b", "/a/b"},
  };
  for (const auto& [style, input, expected] : cases)
    EXPECT_EQ(normalize_path(style, input), expected) << style_name(style) << " " << input;
}

// Unlike normalize, an empty result comes back as ".", both for no texts and for ["a", "..",
// ".."]. On posix a later "/b" is appended to the path rather than replacing it.
TEST(PathRules, JoinPutsOneSeparatorBetweenAndNormalizes) {
  struct JoinCase {
    PathStyle style;
    std::vector<std::string> paths;
    std::string expected;
  };
  const JoinCase cases[] = {
      {W, {"a", "b/", "../c"}, "a\\c"},
      {W, {}, "."},
      {W, {"/", "x"}, "\\x"},
      {W, {"a", "..", ".."}, "."},
      {W, {"C:\\", "dir", "file.txt"}, "C:\\dir\\file.txt"},
      {P, {"a", "b/", "../c"}, "a/c"},
      {P, {"/", "x"}, "/x"},
      {P, {"a", "/b"}, "a/b"},
      {P, {}, "."},
  };
  for (const auto& [style, paths, expected] : cases)
    EXPECT_EQ(join_paths(style, paths), expected) << style_name(style) << " " << testing::PrintToString(paths);
}

// An absolute text replaces everything before it. A rooted Windows text without a drive takes the
// drive of the current folder. ".." at the root stays at the root.
TEST(PathRules, ResolveStartsFromTheCurrentFolderAndAbsoluteTextsReplaceIt) {
  EXPECT_EQ(resolve_paths(W, "C:\\work", {}), "C:\\work");
  EXPECT_EQ(resolve_paths(W, "C:\\work", {"D:\\data", "a", ".."}), "D:\\data");
  EXPECT_EQ(resolve_paths(W, "C:\\work", {"sub", "..\\other"}), "C:\\work\\other");
  EXPECT_EQ(resolve_paths(W, "C:\\work", {"\\rooted"}), "C:\\rooted");  // keeps the drive
  EXPECT_EQ(resolve_paths(P, "/home/u", {}), "/home/u");
  EXPECT_EQ(resolve_paths(P, "/home/u", {"/etc", "a", ".."}), "/etc");
  EXPECT_EQ(resolve_paths(P, "/home/u", {"../v/./w"}), "/home/v/w");
  EXPECT_EQ(resolve_paths(P, "/", {"..", ".."}), "/");
}

// On Windows, "\x" has a root but no drive and "C:x" has a drive but no root, so neither counts as
// absolute. On posix only a leading "/" counts.
TEST(PathRules, AbsoluteNeedsPrefixAndRootOnWindows) {
  const std::pair<std::string, bool> windows[] = {
      {"C:\\x", true},  {"C:/x", true},          {"\\\\server\\share", true}, {"\\\\?\\C:\\x", true},
      {"\\x", false},   {"C:x", false},          {"x\\y", false},             {"", false},
  };
  for (const auto& [path, expected] : windows) EXPECT_EQ(is_absolute(W, path), expected) << path;
  EXPECT_TRUE(is_absolute(P, "/x"));
  EXPECT_FALSE(is_absolute(P, "x/y"));
  EXPECT_FALSE(is_absolute(P, "C:\\x"));
}

// A single relative component has the empty parent "", and trailing separators are ignored. Roots,
// a bare drive, an empty text and a UNC share root all report that they have no parent.
TEST(PathRules, ParentRemovesTheLastComponent) {
  const TextCase parents[] = {
      {W, "a", ""},
      {W, "a\\b\\", "a"},
      {W, "C:\\a", "C:\\"},
      {W, "\\\\?\\C:\\dir\\file", "C:\\dir"},
      {P, "/a/b", "/a"},
      {P, "/a", "/"},
      {P, "./a", "."},
  };
  for (const auto& [style, input, expected] : parents) {
    auto parent = parent_path(style, input);
    ASSERT_TRUE(parent) << input;
    EXPECT_EQ(*parent, expected) << style_name(style) << " " << input;
  }
  for (auto [style, input] : {std::pair{W, "C:\\"}, {W, "C:"}, {W, ""}, {W, "\\\\server\\share"}, {P, "/"}, {P, ""}}) {
    auto parent = parent_path(style, input);
    ASSERT_FALSE(parent) << input;
    EXPECT_EQ(parent.error().message, "path does not have a parent");
  }
}

// Only the last component counts, after trailing separators are dropped. "a." has an empty
// extension rather than none. A name that starts with its only dot, "..", a root or a bare drive
// has none.
TEST(PathRules, ExtensionIsTheTextAfterTheLastDotOfTheLastComponent) {
  EXPECT_EQ(*extension_of(W, "archive.tar.gz"), "gz");
  EXPECT_EQ(*extension_of(P, "dir/a."), "");
  EXPECT_EQ(*extension_of(P, "x.d/file.txt/"), "txt");
  for (auto [style, input] : {std::pair{P, ".bashrc"}, {P, "a.b/c"}, {P, "a/.."}, {P, "/"}, {W, "a.b\\c"}, {W, "C:"}}) {
    auto extension = extension_of(style, input);
    ASSERT_FALSE(extension) << input;
    EXPECT_EQ(extension.error().message, "path does not have an extension");
  }
}

// The ending is cut only when the name ends with it exactly, so "txt" turns "a.txt" into "a." and
// "zip" leaves "file.txt" whole. Trailing separators are skipped before taking the name.
TEST(PathRules, BasenameCutsTheGivenEndingOnly) {
  EXPECT_EQ(*file_name_of(P, "dir/file.txt", ".txt"), "file");
  EXPECT_EQ(*file_name_of(P, "dir/file.txt", "zip"), "file.txt");
  EXPECT_EQ(*file_name_of(P, "a.txt", "txt"), "a.");
  EXPECT_EQ(*file_name_of(P, "dir/sub//"), "sub");
  EXPECT_EQ(*file_name_of(W, "C:\\dir\\file.txt"), "file.txt");
  EXPECT_EQ(*file_name_of(W, "dir/file"), "file");
  for (auto [style, input] : {std::pair{P, "a/.."}, {P, "/"}, {P, ""}, {P, "."}, {W, "C:\\"}}) {
    auto name = file_name_of(style, input);
    ASSERT_FALSE(name) << input;
    EXPECT_EQ(name.error().message, "path does not have a basename");
  }
}

// ".." becomes "_up_" and a root becomes "_root_", so the result always stays inside the folder it
// is joined to. A drive is dropped, and a drive-relative path gets no root marker. "." gives "".
TEST(PathRules, ContainedPathNeverLeavesItsFolder) {
  EXPECT_EQ(contained_relative_path(W, "../x/./y"), "_up_\\x\\y");
  EXPECT_EQ(contained_relative_path(W, "\\a\\b"), "_root_\\a\\b");
  EXPECT_EQ(contained_relative_path(W, "C:\\a"), "_root_\\a");  // drive dropped
  EXPECT_EQ(contained_relative_path(W, "C:a"), "a");
  EXPECT_EQ(contained_relative_path(P, "/../etc"), "_root_/_up_/etc");
  EXPECT_EQ(contained_relative_path(P, "."), "");
}

// The prefix is kept whenever dropping it would change meaning. That covers device names, a
// trailing dot, a "..", a forward slash, a text over 300 characters, and a UNC verbatim path. On
// posix the text is left untouched.
TEST(PathRules, VerbatimPrefixIsRemovedOnlyWhenTheOrdinaryPathMeansTheSame) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\?\\C:\\dir\\file.txt", "C:\\dir\\file.txt"},
      {"\\\\?\\C:\\", "C:\\"},
      {"\\\\?\\C:\\dir\\con.txt", "\\\\?\\C:\\dir\\con.txt"},  // a device name
      {"\\\\?\\C:\\dir\\a.", "\\\\?\\C:\\dir\\a."},            // a trailing dot would be lost
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a/b"},  // "/" is a character there
      {"\\\\?\\C:\\" + std::string(300, 'x'), "\\\\?\\C:\\" + std::string(300, 'x')},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"C:\\plain", "C:\\plain"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(simplify_path(W, input), expected) << input;
  EXPECT_EQ(simplify_path(P, "\\\\?\\C:\\x"), "\\\\?\\C:\\x");
}

// An absolute text replaces the base, and a rooted one keeps the base's drive. An existing
// trailing separator is not doubled. A bare drive gives a drive-relative result, and an empty base
// gives just the pushed text.
TEST(PathRules, PushReplacesOnAbsoluteAndKeepsDriveOnRooted) {
  EXPECT_EQ(push_path(W, "C:\\base", "D:\\other"), "D:\\other");
  EXPECT_EQ(push_path(W, "C:\\base", "\\root"), "C:\\root");
  EXPECT_EQ(push_path(W, "C:\\base\\", "x"), "C:\\base\\x");
  EXPECT_EQ(push_path(W, "C:", "x"), "C:x");
  EXPECT_EQ(push_path(P, "/base", "/other"), "/other");
  EXPECT_EQ(push_path(P, "/base", "x"), "/base/x");
  EXPECT_EQ(push_path(P, "", "x"), "x");
}

}  // namespace
}  // namespace weft::app_path
