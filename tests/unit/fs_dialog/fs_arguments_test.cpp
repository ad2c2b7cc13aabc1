/*
 * Tests the readers that turn command arguments into values for the file commands: path text and
 * file URLs into paths, base-directory numbers, a path resolved within a base directory, and the
 * open and write options. Readers return a value-or-error, and the error message is the one sent
 * back to the page, so the tests compare messages word for word.
 */
#include "fs_dialog/fs_arguments.hpp"

#include <gtest/gtest.h>

#include "fs_dialog/base_directories.hpp"

namespace weft::fs_dialog {
namespace {

// Plain paths are kept as written, but a ".." component refuses them. File URLs are
// percent-decoded, and their "." and ".." are resolved. Their query and fragment are dropped, and
// they are taken only with an empty or localhost host. An encoded slash (%2F) is refused.
TEST(FsPathText, PlainPathsAndFileUrls) {
  struct Case {
    const char* text;
    const char* path;  // null: refused
    const char* error;
  };
  const Case cases[] = {
      {"/home/u/a.txt", "/home/u/a.txt", nullptr},
      {"relative/a.txt", "relative/a.txt", nullptr},
      {"c:/data/a.txt", "c:/data/a.txt", nullptr},  // a one-letter scheme is a drive letter
      {"file:///home/u/a%20b.txt", "/home/u/a b.txt", nullptr},
      {"file://localhost/home/u/x", "/home/u/x", nullptr},
      {"file:///home/u/sub/../a.txt", "/home/u/a.txt", nullptr},
      {"file:///home/u/a.txt?query#part", "/home/u/a.txt", nullptr},
      {"https://example.com/a.txt", nullptr, "URL is not a valid path"},
      {"file://otherhost/a.txt", nullptr, "URL is not a valid path"},
      {"file:///a%2Fb", nullptr, "URL is not a valid path"},
      {"/home/u/../etc/passwd", nullptr,
       "invalid args `path` for command `read_file`: invalid value: string \"/home/u/../etc/passwd\", expected "
       "cannot traverse directory, rewrite the path without the use of `../`"},
      {"..", nullptr,
       "invalid args `path` for command `read_file`: invalid value: string \"..\", expected cannot traverse "
       "directory, rewrite the path without the use of `../`"},
  };
  for (const auto& c : cases) {
    // The argument and command names only shape the error message.
    auto path = path_from_text(c.text, "path", "read_file");
    if (c.path) {
      ASSERT_TRUE(path) << c.text << ": " << path.error().message;
      EXPECT_EQ(path->string(), c.path) << c.text;
    } else {
      ASSERT_FALSE(path) << c.text;
      EXPECT_EQ(path.error().message, c.error) << c.text;
    }
  }
  // "a..b" is a name, not a parent component.
  EXPECT_TRUE(path_from_text("/home/a..b", "path", "read_file"));
}

// The refusal lists the accepted values 1 to 23, so 24 fails and 12 passes. A null pointer means
// the argument is absent: no base directory, not an error.
TEST(FsArguments, BaseDirectoryNumbersAndResourceRebuild) {
  const nlohmann::json bad = {{"baseDir", 24}};
  auto refused = read_base_directory(&bad, "baseDir", "open");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "invalid args `options` for command `open`: invalid value: 24, expected one of: 1, 2, 3, 4, 5, 6, 7, 8, "
            "9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23");
  const nlohmann::json good = {{"baseDir", 12}};
  EXPECT_EQ(read_base_directory(&good, "baseDir", "open").value(), 12u);
  EXPECT_EQ(read_base_directory(nullptr, "baseDir", "open").value(), std::nullopt);

  auto resource = base_directory_folder(kResourceDirectory, "id").value();
  // For the resource directory an absolute path is rebuilt under "_root_" with "." dropped:
  // "/abs/./x" becomes resource/_root_/abs/x.
  EXPECT_EQ(resolve_in_base_directory(kResourceDirectory, "/abs/./x", "id").value(), resource / "_root_" / "abs" / "x");
  // For this base directory an absolute path comes back unchanged.
  EXPECT_EQ(resolve_in_base_directory(12, "/abs/x", "id").value(), std::filesystem::path("/abs/x"));
}

// read_open_options reads only the flags given, and without an options object read is on. A
// non-boolean flag is refused. parse_write_options never fails: broken JSON or no header gives
// defaults, with create on and append off.
TEST(FsArguments, OpenAndWriteOptions) {
  const nlohmann::json options = {{"write", true}, {"append", true}, {"read", false}};
  auto read = read_open_options(&options, "open").value();
  EXPECT_FALSE(read.read);
  EXPECT_TRUE(read.write);
  EXPECT_TRUE(read.append);
  EXPECT_TRUE(read_open_options(nullptr, "open").value().read);
  const nlohmann::json wrong = {{"write", "yes"}};
  EXPECT_EQ(read_open_options(&wrong, "open").error().message,
            "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean");

  const std::string text = R"({"append":true,"create":false,"baseDir":12})";
  // Takes the raw header text; the JSON is parsed inside.
  auto write = parse_write_options(&text);
  EXPECT_TRUE(write.append);
  EXPECT_FALSE(write.create);
  EXPECT_EQ(write.base_dir, 12u);
  const std::string broken = "{not json";
  auto defaults = parse_write_options(&broken);
  EXPECT_FALSE(defaults.append);
  EXPECT_TRUE(defaults.create);
  EXPECT_TRUE(parse_write_options(nullptr).create);
}

}  // namespace
}  // namespace weft::fs_dialog
