/*
 * Tests the text an autostart entry is written as and the checks that decide whether a stored
 * entry launches. The Exec line is judged by round trip: launched_argv parses the written desktop
 * file with GLib as a launcher would, and the resulting argument list must equal the path and
 * flags exactly.
 */
#include "autostart/login_entry.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace weft::autostart {
namespace {

// Every test entry carries the same name and two flags; only the executable path varies.
LoginLaunchEntry keyloft_entry(std::string path) { return {"Keyloft", std::move(path), {"--flag1", "--flag2"}}; }

TEST(RunValueText, QuotesThePathAndJoinsTheArgumentsWithSingleBlanks) {
  EXPECT_EQ(run_value_text(keyloft_entry(R"(C:\Program Files\Keyloft\keyloft.exe)")),
            R"("C:\Program Files\Keyloft\keyloft.exe" --flag1 --flag2)");
  EXPECT_EQ(run_value_text({"Keyloft", "/opt/k", {}}), "\"/opt/k\"");
}

TEST(ApprovalValue, TheWrittenValueAllowsLaunchAndOnlyTheLastEightBytesDecide) {
  EXPECT_TRUE(approval_value_allows_launch(kApprovalEnabledValue));
  struct Case {
    std::vector<uint8_t> value;
    bool allows;
  };
  // Per these cases, fewer than eight bytes, empty included, allow launch; otherwise only all-zero
  // last eight bytes do. In the fourth case bytes 4 to 11 hold 0x10 and 0x20, so it is refused.
  const std::vector<Case> cases = {
      {{}, true},
      {{0x03, 1, 2, 3, 4, 5, 6}, true},                              // shorter than 8 bytes
      {{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},               // switched-off marker, no time
      {{0x03, 0, 0, 0, 0x10, 0x20, 0, 0, 0, 0, 0, 0}, false},        // a time written by the user's switch
      {{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},              // the very last byte
      {{0, 0, 0, 0, 0, 0, 0, 0}, true},                              // exactly 8 zero bytes
      {{1, 0, 0, 0, 0, 0, 0, 0}, false},                             // exactly 8, first non-zero
  };
  for (const Case& c : cases) EXPECT_EQ(approval_value_allows_launch(c.value), c.allows) << c.value.size();
}

// Reads the Exec line back the way a launcher does: key-file unescaping, "%%" to "%", then the
// quoting rules, which for double quotes are those of the shell.
std::vector<std::string> launched_argv(const std::string& desktop_text) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
  // On a failed load the Exec lookup yields null, and the empty result then fails the caller's
  // comparison.
  EXPECT_TRUE(g_key_file_load_from_data(file.get(), desktop_text.data(), desktop_text.size(), G_KEY_FILE_NONE, nullptr));
  char* exec = g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr);
  if (!exec) return {};
  std::string line;
  for (const char* p = exec; *p; ++p) {
    // Drops the first of each pair, so "50%%" reads back as "50%"; p[1] is at worst the
    // terminator, so the look-ahead stays in bounds.
    if (p[0] == '%' && p[1] == '%') ++p;
    line += *p;
  }
  g_free(exec);
  int argc = 0;
  char** argv = nullptr;
  std::vector<std::string> result;
  if (g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) {
    for (int i = 0; i < argc; ++i) result.emplace_back(argv[i]);
    g_strfreev(argv);
  }
  return result;
}

TEST(DesktopEntry, TheExecLineLaunchesExactlyThePathAndArguments) {
  // Each path holds something a naive Exec line would mangle: blanks, a double quote, "$",
  // backticks, a backslash, "%" codes, ";", "&" and "|".
  const std::vector<std::string> paths = {
      "/usr/bin/keyloft",
      "/home/a b/Key loft/keyloft",
      R"(/tmp/q"uote/$HOME/`id`/back\slash/keyloft)",
      "/tmp/100%/%f/keyloft",
      "/tmp/semi;colon&amp|pipe/keyloft",
  };
  for (const std::string& path : paths) {
    const LoginLaunchEntry entry = keyloft_entry(path);
    EXPECT_EQ(launched_argv(desktop_entry_text(entry)), (std::vector<std::string>{path, "--flag1", "--flag2"})) << path;
  }
  EXPECT_EQ(desktop_exec_line(keyloft_entry("/usr/bin/keyloft")), "\"/usr/bin/keyloft\" --flag1 --flag2");
  // The path is always quoted; an argument is quoted only when it has a blank or is empty, and "%"
  // doubles to "%%".
  EXPECT_EQ(desktop_exec_line({"Keyloft", "/k", {"a b", "", "50%"}}), "\"/k\" \"a b\" \"\" 50%%");
}

TEST(DesktopEntry, TheWrittenEntryIsAnApplicationNamedAfterTheEntryAndSwitchedOn) {
  const std::string text = desktop_entry_text(keyloft_entry("/usr/bin/keyloft"));
  // rfind from position 0 matches only at the start, so the file must begin with the group header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Keyloft\n"), std::string::npos) << text;
  EXPECT_TRUE(desktop_entry_allows_launch(text));
}

TEST(DesktopEntry, TheUsersSwitchAndMalformedFilesDecideWhetherItLaunches) {
  struct Case {
    const char* text;
    bool allows;
  };
  // A file launches only with a [Desktop Entry] group, a non-empty Exec, and neither Hidden=true
  // nor X-GNOME-Autostart-enabled=false; a non-boolean switch counts as absent.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/k\n", true},
      {"[Desktop Entry]\nExec=/k\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=/k\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=/k\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=/k\nHidden=maybe\n", true},  // not a boolean: no switch given
      {"[Desktop Entry]\nType=Application\n", false},       // no Exec
      {"[Desktop Entry]\nExec=\n", false},
      {"[Other Group]\nExec=/k\n", false},
      {"not a key file at all", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_entry_allows_launch(c.text), c.allows) << c.text;
}

}  // namespace
}  // namespace weft::autostart
