// The desktop launcher's failures: a program that cannot be started is reported with the
// system's text and its error number.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "opener/launcher.hpp"

namespace weft::opener {
namespace {

TEST(GioLauncher, AProgramThatCannotStartFailsWithTheSystemsErrorNumber) {
  // mkdtemp replaces the XXXXXX in place, so name becomes the path of the new folder.
  char name[] = "/tmp/keyloft-launcher-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::filesystem::path folder = name;
  const std::filesystem::path not_executable = folder / "plain.txt";
  // The file exists, but mode 0644 gives no execute permission, so starting it fails with
  // permission denied rather than not found.
  std::ofstream(not_executable) << "not a program";
  ASSERT_EQ(::chmod(not_executable.c_str(), 0644), 0);

  auto launcher = make_gio_launcher();
  // Each program is paired with the system text and error number the launcher must report for it.
  const std::pair<std::string, std::string> cases[] = {
      {(folder / "no-such-program").string(), "No such file or directory (os error 2)"},
      {not_executable.string(), "Permission denied (os error 13)"},
  };
  for (const auto& [program, text] : cases) {
    // The program fails to start, so open_url fails with the program's error. open_path gives the
    // same message for the same program.
    auto opened = launcher->open_url("https://example.invalid/", program);
    ASSERT_FALSE(opened) << program;
    EXPECT_EQ(opened.error().message, text);
    auto path = launcher->open_path(folder.string(), program);
    ASSERT_FALSE(path) << program;
    EXPECT_EQ(path.error().message, text);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace weft::opener
