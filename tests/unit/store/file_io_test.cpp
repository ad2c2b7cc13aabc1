// Replacing a store file: permission bits and links survive, a writer killed at any moment leaves
// the old or the new content, and the temporary files of dead writers are cleared away.

#include "store/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace weft::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keyloft-file-io-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(FileIoTest, AnExistingFileKeepsItsPermissionBits) {
  const fs::path file = folder_ / "s.json";
  write_text(file, "{}");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(replace_file(file, "{\"a\": 1}"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(read_text(file), "{\"a\": 1}");

  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(file, "{}"));
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A new file gets the usual bits: 0666 less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(replace_file(folder_ / "new.json", "{}"));
  ASSERT_EQ(::stat((folder_ / "new.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST_F(FileIoTest, ALinkStaysALinkAndItsTargetGetsTheContent) {
  fs::create_directories(folder_ / "real");
  write_text(folder_ / "real" / "data.json", "old");
  ASSERT_EQ(::chmod((folder_ / "real" / "data.json").c_str(), 0600), 0);
  fs::create_symlink("real/data.json", folder_ / "link.json");   // relative target
  fs::create_symlink(folder_ / "link.json", folder_ / "chain.json");  // a link to the link

  ASSERT_TRUE(replace_file(folder_ / "chain.json", "new"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "chain.json")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "link.json")));
  EXPECT_EQ(read_text(folder_ / "real" / "data.json"), "new");
  EXPECT_EQ(fs::status(folder_ / "real" / "data.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(folder_ / "real"), (std::set<std::string>{"data.json"})) << "no temporary file left";

  // A link whose target does not exist yet: the target is made, the link stays.
  fs::create_symlink("real/later.json", folder_ / "dangling.json");
  ASSERT_TRUE(replace_file(folder_ / "dangling.json", "made"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "dangling.json")));
  EXPECT_EQ(read_text(folder_ / "real" / "later.json"), "made");

  EXPECT_EQ(resolved_file(folder_ / "chain.json"), fs::canonical(folder_ / "real" / "data.json"));
  EXPECT_EQ(resolved_file(folder_ / "real" / ".." / "link.json"), fs::canonical(folder_ / "real" / "data.json"));
  EXPECT_EQ(resolved_file(folder_ / "missing.json"), fs::canonical(folder_) / "missing.json");
}

TEST_F(FileIoTest, TemporaryFilesOfDeadWritersAreRemovedWhenTheFolderIsNextWritten) {
  const std::string stale = ".s.json.tmp-0123456789abcdef";
  const std::string other_store = ".t.json.tmp-00000000000000aa";
  const std::string in_use = ".u.json.tmp-fedcba9876543210";
  const std::string just_made = ".v.json.tmp-1111111111111111";  // empty: its writer may not hold the lock yet
  const std::string not_ours = ".s.json.tmp-notahexsuffix!!";
  for (const auto& name : {stale, other_store, in_use, not_ours}) write_text(folder_ / name, "partial");
  write_text(folder_ / just_made, "");
  // A live writer holds its temporary file's lock.
  const int writer = ::open((folder_ / in_use).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  ASSERT_TRUE(replace_file(folder_ / "s.json", "{}"));
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"s.json", in_use, just_made, not_ours}));

  ::close(writer);
  remove_stale_temporaries(folder_, 0s);
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"s.json", not_ours}));
}

// A writer killed in the middle of a burst of replacements: the file always holds one whole
// content, and the next write clears what the killed writer left.
TEST_F(FileIoTest, AKillDuringABurstLeavesTheOldOrTheNewWholeFile) {
  const fs::path file = folder_ / "burst.json";
  const size_t size = 256 * 1024;
  auto content = [&](int round) { return std::string(size, static_cast<char>('a' + round % 26)); };
  ASSERT_TRUE(replace_file(file, content(0)));

  for (int kill_round = 0; kill_round < 12; ++kill_round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 1;; ++round) (void)replace_file(file, content(round));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * kill_round));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string now = read_text(file);
    ASSERT_EQ(now.size(), size) << "round " << kill_round;
    EXPECT_EQ(now, std::string(size, now[0])) << "round " << kill_round << ": a mixed file";
  }
  ASSERT_TRUE(replace_file(file, "{}"));
  // What is left is at most a file killed before it had any content (kept for a while, as it
  // may belong to a writer that has not locked it yet).
  for (const auto& name : names_in(folder_))
    if (name != "burst.json") {
      EXPECT_EQ(fs::file_size(folder_ / name), 0u) << name;
    }
  remove_stale_temporaries(folder_, 0s);
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"burst.json"}));
}

}  // namespace
}  // namespace weft::store
