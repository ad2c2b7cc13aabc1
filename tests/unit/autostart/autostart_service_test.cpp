/*
 * Tests AutostartService on a fake main loop with a two-thread TaskRuntime, using a fresh
 * temporary directory as the place where entries are written. prepare must succeed, with a
 * non-empty name and path, before commands run. start_command then accepts only exact command
 * names and answers through a ReplySink, which call turns into a blocking wait. A last test checks
 * running_executable_path against this test binary.
 */
#include "autostart/autostart_service.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "fake/fake_platform.hpp"

namespace weft::autostart {
namespace {

namespace fs = std::filesystem;

// Runs one command through the service and waits for its answer.
struct Answer {
  bool ok;
  std::string body;
};

Answer call(AutostartService& service, shell::TaskRuntime& tasks, std::string_view command) {
  // The promise is shared with the sink, which may run on a worker thread. The answer crosses back
  // through the future.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  shell::ReplySink sink([promise](shell::CommandReply reply) {
    // Every reply body here is expected to be JSON text; std::get throws if it holds another
    // alternative.
    promise->set_value({reply.ok, std::get<shell::JsonText>(reply.body).text});
  });
  EXPECT_TRUE(service.start_command(tasks, command, sink));
  // Waits at most 10 seconds before the check fails.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return future.get();
}

class AutostartServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "autostart-service-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created directory's
    // name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  platform::fake::FakeMainLoop loop_;
  shell::TaskRuntime tasks{loop_, 2};
};

TEST_F(AutostartServiceTest, CommandsAnswerFromWorkerThreadsWithTheirResults) {
  AutostartService service(LauncherKind::AppleScript, {"--flag1", "--flag2"});
  ASSERT_TRUE(service.prepare("Keyloft", "/usr/bin/keyloft", root_));
  ASSERT_TRUE(service.entry());
  // The constructor's arguments are passed through to the entry unchanged.
  EXPECT_EQ(service.entry()->entry().arguments, (std::vector<std::string>{"--flag1", "--flag2"}));

  EXPECT_EQ(call(service, tasks, "is_enabled").body, "false");
  // Disabling when no entry file exists fails, and the OS error text comes back as a JSON string.
  const Answer not_there = call(service, tasks, "disable");
  EXPECT_FALSE(not_there.ok);
  EXPECT_EQ(not_there.body, "\"No such file or directory (os error 2)\"");

  const Answer enabled = call(service, tasks, "enable");
  EXPECT_TRUE(enabled.ok);
  EXPECT_EQ(enabled.body, "null");
  // Enabling writes a file named after the app, with a .desktop suffix, in the given directory.
  EXPECT_TRUE(fs::exists(root_ / "Keyloft.desktop"));
  const Answer answer = call(service, tasks, "is_enabled");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.body, "true");

  EXPECT_EQ(call(service, tasks, "disable").body, "null");
  EXPECT_EQ(call(service, tasks, "is_enabled").body, "false");
}

TEST_F(AutostartServiceTest, OtherCommandsAreNotTaken) {
  AutostartService service(LauncherKind::AppleScript, {"--flag1", "--flag2"});
  ASSERT_TRUE(service.prepare("Keyloft", "/usr/bin/keyloft", root_));
  bool answered = false;
  shell::ReplySink sink([&](shell::CommandReply) { answered = true; });
  // Names must match exactly, with no case folding or trimming, and an empty one is refused. A
  // refused command never calls the sink.
  for (const char* command : {"enabled", "Enable", "", "is_enabled "}) EXPECT_FALSE(service.start_command(tasks, command, sink)) << command;
  EXPECT_FALSE(answered);
}

TEST_F(AutostartServiceTest, TheEntryNeedsANameAndAPath) {
  AutostartService service(LauncherKind::AppleScript, {"--flag1", "--flag2"});
  // An empty name or an empty path each fail prepare with their own message.
  const auto no_name = service.prepare("", "/usr/bin/keyloft", root_);
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error().message, "app_name shouldn't be None");
  const auto no_path = service.prepare("Keyloft", "", root_);
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().message, "app_path shouldn't be None");
}

TEST(RunningExecutablePath, NamesThisTestProgram) {
  const fs::path path = running_executable_path();
  EXPECT_TRUE(path.is_absolute());
  EXPECT_TRUE(fs::is_regular_file(path));
  // The name of the unit test program itself.
  EXPECT_EQ(path.filename(), "unit_autostart");
}

}  // namespace
}  // namespace weft::autostart
