// The single-instance service between two applications of this process, each on a fake platform,
// talking through the real Linux channel in a private folder.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <future>
#include <thread>

#include "fake/fake_platform.hpp"
#include "shell/app.hpp"
#include "single_instance/launch_facts.hpp"
#include "single_instance/single_instance_service.hpp"
#include "single_instance/unix_instance_channel.hpp"
#include "temp_folder.hpp"

namespace weft::single_instance {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

// The identifier matches the one the fixture passes to guard_names, so the services look for the
// same files the tests check.
weft::context::ApplicationContext guard_context() {
  weft::context::ApplicationContext context;
  context.config.identifier = "com.example.guard";
  context.package.name = "Guarded";
  return context;
}

// One relayed launch as the first copy's callback saw it, with the thread it ran on.
struct Relayed {
  std::vector<std::string> args;
  std::string cwd;
  std::thread::id thread;
};

// One copy of the program: an application on a fake platform whose end of process is recorded.
struct Copy {
  platform::fake::FakePlatform platform;
  std::vector<Relayed> relayed;
  std::vector<std::string> log;
  std::shared_ptr<SingleInstanceService> service;
  shell::AppHandle app;

  // The callback captures this, so a Copy must stay where it was built. The channel is shared so
  // that copies meet in the same folder and display.
  explicit Copy(std::shared_ptr<InstanceChannel> channel) {
    service = std::make_shared<SingleInstanceService>(
        [this](const shell::AppHandle&, std::vector<std::string> args, std::string cwd) {
          relayed.push_back({std::move(args), std::move(cwd), std::this_thread::get_id()});
        },
        std::move(channel));
  }

  // Builds the application with the service first and a recorder after it, and sets them up as
  // the shell's start-up does.
  weft::Result<void> start() {
    shell::AppBuilder builder;
    EXPECT_TRUE(builder.register_service(service));
    app = std::make_shared<shell::App>(std::move(builder), guard_context(), platform,
                                       std::vector<std::shared_ptr<shell::Service>>{});
    // Recording instead of ending lets the test process survive a copy that hands over, and shows
    // the order of its clean-up and end.
    app->end_process = [this](int status) { log.push_back("end-process(" + std::to_string(status) + ")"); };
    app->add_cleanup([this] { log.push_back("clean-up"); });
    // The result of set-up is the result of start, so a copy that hands over fails here.
    return app->set_up_services();
  }

  void exit() {
    shell::RunEvent event{shell::RunEvent::Kind::Exit, std::nullopt};
    // Dispatching the Exit run event is how these tests end a copy and release its guard.
    app->dispatch_run_event(event);
  }
};

// Runs `work` on another thread while this thread drains the first copy's loop, as its main
// thread would between other messages.
template <class Work>
auto while_serving(Copy& first, Work work) {
  // The second copy's start returns only after the first has relayed and answered, and the relay
  // waits for the first copy's loop, so both on one thread would never finish. Draining every 5 ms
  // here keeps the callback on the test's own thread.
  auto result = std::async(std::launch::async, work);
  while (result.wait_for(5ms) != std::future_status::ready) first.platform.loop_.drain();
  return result.get();
}

class SingleInstance : public testing::Test {
 protected:
  // folder is declared before channel because members are built in declaration order and the
  // channel needs the folder's path.
  TempFolder folder;
  std::shared_ptr<UnixInstanceChannel> channel = std::make_shared<UnixInstanceChannel>(folder.path(), ":7");
  const GuardNames names = guard_names("com.example.guard");
};

TEST_F(SingleInstance, ASecondLaunchHandsOverCleansUpAndEndsWithStatusZero) {
  Copy first(channel);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.service->is_first_copy());

  Copy second(channel);
  const auto started = while_serving(first, [&] { return second.start(); });
  ASSERT_FALSE(started) << "nothing after the single-instance setup may start";
  EXPECT_EQ(second.log, (std::vector<std::string>{"clean-up", "end-process(0)"}));
  EXPECT_FALSE(second.service->is_first_copy());

  ASSERT_EQ(first.relayed.size(), 1u);
  // Both copies live in this one process, so the relayed arguments and folder are this process's
  // own.
  EXPECT_EQ(first.relayed[0].args, current_process_arguments());
  EXPECT_EQ(first.relayed[0].cwd, current_working_directory_text());
  EXPECT_EQ(first.relayed[0].thread, std::this_thread::get_id()) << "the callback runs on the main thread";
  EXPECT_TRUE(first.log.empty());
  first.exit();
}

TEST_F(SingleInstance, TheRelayWaitsForTheMainLoopAndAnotherTagChangesNothing) {
  Copy first(channel);
  ASSERT_TRUE(first.start());

  // A message with tag 1541 is answered at once and never reaches the callback, even after the
  // loop has run.
  EXPECT_EQ(channel->send(names, 1541, "/w|/bin/k|x"), SendOutcome::Answered) << "answered, though the loop did not run";
  first.platform.loop_.drain();
  EXPECT_TRUE(first.relayed.empty());

  auto sent = std::async(std::launch::async, [&] { return channel->send(names, 1542, "/w|/bin/k|a|b\0x"); });
  // Without draining the loop no answer comes, because the answer waits for the relay.
  EXPECT_EQ(sent.wait_for(200ms), std::future_status::timeout) << "answered before the relay ran";
  while (sent.wait_for(5ms) != std::future_status::ready) first.platform.loop_.drain();
  EXPECT_EQ(sent.get(), SendOutcome::Answered);
  ASSERT_EQ(first.relayed.size(), 1u);
  // The program path and the arguments come back split at the bars, with the folder taken from the
  // first piece.
  EXPECT_EQ(first.relayed[0].args, (std::vector<std::string>{"/bin/k", "a", "b"}));
  EXPECT_EQ(first.relayed[0].cwd, "/w");
  first.exit();
}

TEST_F(SingleInstance, ExitReleasesTheGuardSoTheNextLaunchIsTheFirstCopy) {
  {
    Copy first(channel);
    ASSERT_TRUE(first.start());
    // Exit releases the guard: the copy stops being the first copy and its socket file is removed.
    first.exit();
    EXPECT_FALSE(first.service->is_first_copy());
    EXPECT_FALSE(std::filesystem::exists(channel->socket_path(names)));

    Copy relaunched(channel);
    ASSERT_TRUE(relaunched.start()) << "a restart's new process must not hand over to the old one";
    EXPECT_TRUE(relaunched.service->is_first_copy());
    EXPECT_TRUE(relaunched.log.empty());
    relaunched.exit();
  }
}

TEST_F(SingleInstance, ExitWhileAHandOverWaitsForTheLoopDoesNotHangAndRelaysNothing) {
  Copy first(channel);
  ASSERT_TRUE(first.start());
  auto sent = std::async(std::launch::async, [&] { return channel->send(names, 1542, "/w|/bin/k"); });
  std::this_thread::sleep_for(100ms);  // the relay is queued for the loop, which is ending
  first.exit();
  EXPECT_EQ(sent.get(), SendOutcome::Unreachable) << "a hand-over that was not relayed is not answered";
  // Draining after exit shows that the queued relay was dropped, not just delayed.
  first.platform.loop_.drain();
  EXPECT_TRUE(first.relayed.empty());
}

TEST_F(SingleInstance, ALaunchThatFindsTheLockButNoEndpointRunsOnItsOwnWithoutGuard) {
  // A first copy between taking its lock and opening its endpoint.
  LockAttempt held = channel->lock(names);
  // held stays alive to the end of the test, so the lock stays taken while independent starts and
  // exits.
  ASSERT_EQ(held.state, LockState::Acquired);

  Copy independent(channel);
  // Finding the lock taken but no endpoint to send to, the copy starts as usual, neither first
  // copy nor handing over.
  ASSERT_TRUE(independent.start());
  EXPECT_FALSE(independent.service->is_first_copy());
  EXPECT_TRUE(independent.log.empty()) << "it neither cleaned up nor ended";
  EXPECT_FALSE(std::filesystem::exists(channel->socket_path(names))) << "it opened no endpoint";
  independent.exit();
  EXPECT_EQ(channel->lock(names).state, LockState::HeldByAnotherCopy) << "its exit released nobody's lock";
}

TEST_F(SingleInstance, AStaleSocketOfACrashedCopyDoesNotStopTheNextLaunch) {
  {
    // A crashed copy: its lock went with its process, its socket file stayed.
    const std::string path = channel->socket_path(names).string();
    // Bound but never listened on, then closed: the file stays behind, but connecting to it is
    // refused.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  Copy next(channel);
  ASSERT_TRUE(next.start());
  // The new copy takes the free lock and replaces the stale file with its own endpoint.
  EXPECT_TRUE(next.service->is_first_copy());

  Copy second(channel);
  EXPECT_FALSE(while_serving(next, [&] { return second.start(); }));
  EXPECT_EQ(second.log.back(), "end-process(0)");
  EXPECT_EQ(next.relayed.size(), 1u);
  next.exit();
}

TEST_F(SingleInstance, WithoutAUsableFolderEveryLaunchRunsOnItsOwn) {
  // An empty folder leaves the lock unavailable, so neither copy guards or hands over, and neither
  // counts as the first copy.
  auto nowhere = std::make_shared<UnixInstanceChannel>("", ":7");
  Copy one(nowhere), two(nowhere);
  ASSERT_TRUE(one.start());
  ASSERT_TRUE(two.start());
  EXPECT_TRUE(two.log.empty());
  EXPECT_FALSE(one.service->is_first_copy());
}

}  // namespace
}  // namespace weft::single_instance
