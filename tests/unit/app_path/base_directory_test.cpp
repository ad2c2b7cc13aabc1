// The base-directory table over a set of known folders, the number reader and the environment.

#include "app_path/base_directory.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace weft::app_path {
namespace {

namespace fs = std::filesystem;

// Fills in every known folder, so each base directory number can resolve. Only the paths are made
// up.
KnownFolders full_folders() {
  KnownFolders folders;
  folders.home = "/home/u";
  folders.config = "/home/u/.config";
  folders.data = "/home/u/.local/share";
  folders.cache = "/home/u/.cache";
  folders.executables = "/home/u/.local/bin";
  folders.runtime = "/run/user/1000";
  folders.temp = "/tmp";
  folders.resource = "/opt/keyloft";
  folders.audio = "/home/u/Music";
  folders.desktop = "/home/u/Desktop";
  folders.document = "/home/u/Documents";
  folders.download = "/home/u/Downloads";
  folders.picture = "/home/u/Pictures";
  folders.public_share = "/home/u/Public";
  folders.templates = "/home/u/Templates";
  folders.video = "/home/u/Videos";
  return folders;
}

// Numbers 4 and 5 resolve to the same data folder, and so do 14 and 15 for the app's data folder.
// Numbers 13–17 append the identifier passed below to the config, data or cache folder, with 17
// adding "logs". Number 20 is the data folder plus "fonts".
TEST(BaseDirectory, EveryNumberNamesItsFolder) {
  const std::pair<uint32_t, std::string> table[] = {
      {1, "/home/u/Music"},
      {2, "/home/u/.cache"},
      {3, "/home/u/.config"},
      {4, "/home/u/.local/share"},
      {5, "/home/u/.local/share"},
      {6, "/home/u/Documents"},
      {7, "/home/u/Downloads"},
      {8, "/home/u/Pictures"},
      {9, "/home/u/Public"},
      {10, "/home/u/Videos"},
      {11, "/opt/keyloft"},
      {12, "/tmp"},
      {13, "/home/u/.config/com.corvandel.app"},
      {14, "/home/u/.local/share/com.corvandel.app"},
      {15, "/home/u/.local/share/com.corvandel.app"},
      {16, "/home/u/.cache/com.corvandel.app"},
      {17, "/home/u/.local/share/com.corvandel.app/logs"},
      {18, "/home/u/Desktop"},
      {19, "/home/u/.local/bin"},
      {20, "/home/u/.local/share/fonts"},
      {21, "/home/u"},
      {22, "/run/user/1000"},
      {23, "/home/u/Templates"},
  };
  const KnownFolders folders = full_folders();
  for (const auto& [number, expected] : table) {
    auto directory = base_directory_from_json(number);
    ASSERT_TRUE(directory) << number;
    auto folder = resolve_base_directory(*directory, folders, "com.corvandel.app");
    ASSERT_TRUE(folder) << number;
    EXPECT_EQ(folder->string(), expected) << number;
  }
}

// A default KnownFolders has no folder set, so every number fails with the same message, including
// the app folders built from the identifier.
TEST(BaseDirectory, AMissingFolderIsAnUnknownPath) {
  const KnownFolders none;
  for (uint32_t number = 1; number <= 23; ++number) {
    // The enum is built by a direct cast, so parsing is skipped and only resolution is tested.
    auto folder = resolve_base_directory(static_cast<BaseDirectory>(number), none, "id");
    ASSERT_FALSE(folder) << number;
    EXPECT_EQ(folder.error().message, "unknown path");
  }
}

// Anything that is not an integer from 1 to 23 is refused, and its JSON text is echoed in the
// message, with strings keeping their quotes. For example, 4294967297 is 2^32 + 1; truncated to 32
// bits it would become the valid 1, yet it must be refused.
TEST(BaseDirectory, NumbersOutsideTheTableAreInvalidValues) {
  const std::string expected_list =
      ", expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
  const std::pair<nlohmann::json, std::string> cases[] = {
      {0, "0"}, {24, "24"}, {-1, "-1"}, {1.5, "1.5"}, {"3", "\"3\""}, {nullptr, "null"}, {4294967297ull, "4294967297"},
  };
  for (const auto& [value, shown] : cases) {
    auto directory = base_directory_from_json(value);
    ASSERT_FALSE(directory) << value;
    EXPECT_EQ(directory.error().message, "invalid value: " + shown + expected_list);
  }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // Saves the current value before changing it, and a null value unsets the variable. Setting the
  // same name twice saves twice, once for each earlier value.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores in reverse order, so when a name was set more than once, its earliest saved value,
  // the one from before the test, is written last and wins.
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  // Each entry holds a name and its earlier value, with nullopt when the variable was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An absolute XDG value is used as given. A relative value is ignored, just like an unset one, and
// falls back to a folder under HOME. The runtime folder has no fallback, so it stays empty and
// resolving Runtime fails. The resource folder is expected to hold a file named unit_app_path.
TEST(KnownFolders, XdgVariablesWinWhenAbsoluteAndDefaultsFollowHome) {
  ScopedEnvironment environment;
  environment.set("HOME", "/home/tester");
  environment.set("XDG_CONFIG_HOME", "/elsewhere/config");
  environment.set("XDG_DATA_HOME", "relative/ignored");
  environment.set("XDG_CACHE_HOME", nullptr);
  environment.set("XDG_BIN_HOME", nullptr);
  environment.set("XDG_RUNTIME_DIR", nullptr);
  KnownFolders folders = read_known_folders();
  EXPECT_EQ(folders.home, fs::path("/home/tester"));
  EXPECT_EQ(folders.config, fs::path("/elsewhere/config"));
  EXPECT_EQ(folders.data, fs::path("/home/tester/.local/share"));
  EXPECT_EQ(folders.cache, fs::path("/home/tester/.cache"));
  EXPECT_EQ(folders.executables, fs::path("/home/tester/.local/bin"));
  EXPECT_EQ(folders.runtime, std::nullopt);
  EXPECT_EQ(resolve_base_directory(BaseDirectory::Runtime, folders, "id").error().message, "unknown path");
  ASSERT_TRUE(folders.resource);
  EXPECT_TRUE(fs::exists(*folders.resource / "unit_app_path"));
  ASSERT_TRUE(folders.temp);

  // Setting the same variable a second time is undone by the destructor's reverse restore.
  environment.set("XDG_RUNTIME_DIR", "/run/user/77");
  EXPECT_EQ(read_known_folders().runtime, fs::path("/run/user/77"));
}

}  // namespace
}  // namespace weft::app_path
