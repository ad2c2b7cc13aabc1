/*
 * Tests XdgAutostart against a fresh temporary folder for each test: enable writes the entry's
 * desktop file and creates any folders it needs, disable deletes the file, and is_enabled reads it
 * back through the same launch check that login_entry tests. Failures come back as error values
 * whose message is the system text followed by "(os error N)".
 */
#include "autostart/xdg_autostart.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace weft::autostart {
namespace {

namespace fs = std::filesystem;

class XdgAutostartTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so pattern holds the created folder's name afterwards; the
  // ASSERT stops the test if creation failed.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "autostart-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  // Removes everything the test wrote, including folders that enable created.
  void TearDown() override { fs::remove_all(root_); }

  XdgAutostart entry_in(const fs::path& folder) const {
    return XdgAutostart(folder, LoginLaunchEntry{"Keyloft", "/usr/bin/keyloft", {"--flag1", "--flag2"}});
  }
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path root_;
};

TEST_F(XdgAutostartTest, EnableWritesTheDesktopFileAndDisableRemovesIt) {
  const XdgAutostart entry = entry_in(root_ / "config" / "autostart");
  EXPECT_EQ(entry.entry_path(), root_ / "config" / "autostart" / "Keyloft.desktop");
  EXPECT_EQ(entry.is_enabled(), false);  // no folder yet

  ASSERT_TRUE(entry.enable());  // creates the missing folders
  EXPECT_EQ(read_file(entry.entry_path()), desktop_entry_text(entry.entry()));
  // Owner read-write, group and others read only: mode 0644.
  EXPECT_EQ(fs::status(entry.entry_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(entry.is_enabled(), true);
  ASSERT_TRUE(entry.enable());  // again: still one entry, still on
  // A second enable rewrites the one file instead of adding another.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.entry_path().parent_path()), fs::directory_iterator{}), 1);

  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(fs::exists(entry.entry_path()));
  EXPECT_EQ(entry.is_enabled(), false);
}

TEST_F(XdgAutostartTest, DisableWithoutAnEntryFailsWithTheSystemsNotFoundText) {
  const XdgAutostart entry = entry_in(root_);
  const auto result = entry.disable();
  ASSERT_FALSE(result);
  // 2 is the errno for a missing file; the message keeps the system's own text.
  EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(entry.is_enabled(), false);
}

TEST_F(XdgAutostartTest, TheUsersSwitchTurnsItOffAndALaterEnableTurnsItOnAgain) {
  const XdgAutostart entry = entry_in(root_);
  ASSERT_TRUE(entry.enable());
  for (const char* switched_off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    std::string text = read_file(entry.entry_path());
    // Swaps the written switch line for an off switch; this needs enable to have written exactly
    // that line, since find would otherwise return npos and replace would throw.
    text.replace(text.find("X-GNOME-Autostart-enabled=true\n"), std::string("X-GNOME-Autostart-enabled=true\n").size(), switched_off);
    write_file(entry.entry_path(), text);
    EXPECT_EQ(entry.is_enabled(), false) << switched_off;  // the file is still there
    // enable rewrites the whole file, so the user's off switch is replaced.
    ASSERT_TRUE(entry.enable());
    EXPECT_EQ(entry.is_enabled(), true);
  }
}

TEST_F(XdgAutostartTest, AnEntryThatIsNotARegularDesktopFileIsNotEnabled) {
  const XdgAutostart entry = entry_in(root_);
  write_file(entry.entry_path(), "garbage");
  // Unparsable text reads as off rather than as an error; so does a folder in the entry's place.
  EXPECT_EQ(entry.is_enabled(), false);
  fs::remove(entry.entry_path());
  fs::create_directory(entry.entry_path());
  EXPECT_EQ(entry.is_enabled(), false);
}

TEST_F(XdgAutostartTest, AFolderPathThatIsAFileFailsWithAnOsErrorText) {
  write_file(root_ / "autostart", "");
  const XdgAutostart entry = entry_in(root_ / "autostart");
  const auto enabled = entry.is_enabled();
  // A regular file where the folder should be makes even the read fail, with ENOTDIR's text.
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().message, "Not a directory (os error 20)");
  const auto written = entry.enable();
  ASSERT_FALSE(written);
  // For enable only the message's shape is checked, not its number.
  EXPECT_TRUE(written.error().message.ends_with(")")) << written.error().message;
  EXPECT_NE(written.error().message.find(" (os error "), std::string::npos) << written.error().message;
}

TEST(OsErrorText, IsTheSystemsTextAndTheNumber) {
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

TEST(UserAutostartFolder, IsTheAutostartFolderOfTheUsersConfigurationFolder) {
  // GLib reads XDG_CONFIG_HOME once; whatever it read, the folder is its "autostart" child.
  const fs::path folder = user_autostart_folder();
  EXPECT_EQ(folder.filename(), "autostart");
  // Only the name and absoluteness are fixed, whatever XDG_CONFIG_HOME held.
  EXPECT_TRUE(folder.is_absolute());
}

}  // namespace
}  // namespace weft::autostart
