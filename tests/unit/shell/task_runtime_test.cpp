// The shell's worker threads and the hand-over to the main thread: order, names, the closed loop
// and the join at exit.

#include "shell/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/panic.hpp"
#include "fake/fake_platform.hpp"
#include "shell/app.hpp"
#include "shell/call_boundary.hpp"

namespace weft::shell {
namespace {

using namespace std::chrono_literals;

// Counts arrivals; wait() returns once `expected` have arrived. (Not std::latch, whose wait can
// miss its wake-up in libstdc++ 12.)
class Arrivals {
 public:
  explicit Arrivals(int expected) : expected_(expected) {}
  void arrive() {
    std::lock_guard lock(mutex_);
    if (++arrived_ == expected_) all_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    all_.wait(lock, [&] { return arrived_ >= expected_; });
  }
  void arrive_and_wait() {
    arrive();
    wait();
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int arrived_ = 0;
  const int expected_;
};

// Drains the fake main loop on the calling thread (the test's main thread) until `done` holds.
template <class Done>
void turn_loop_until(platform::fake::FakeMainLoop& loop, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the main thread was never asked";
    loop.drain();
    std::this_thread::sleep_for(1ms);
  }
  loop.drain();
}

TEST(TaskRuntime, WorkersAreNamedAndSizedToTheMachine) {
  platform::fake::FakeMainLoop loop;
  TaskRuntime sized(loop);
  EXPECT_EQ(sized.thread_count(), std::max<size_t>(2, std::thread::hardware_concurrency()));

  TaskRuntime tasks(loop, 3);
  Arrivals all_busy(3);
  std::mutex mutex;
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    tasks.spawn([&] {
      {
        std::lock_guard lock(mutex);
        names.insert(weft::current_thread_name());
      }
      EXPECT_TRUE(tasks.is_worker_thread());
      all_busy.arrive_and_wait();  // three tasks at once: one on each worker
    });
  }
  tasks.wait_until_idle();
  EXPECT_EQ(names, (std::set<std::string>{"weft-worker-1", "weft-worker-2", "weft-worker-3"}));
  EXPECT_FALSE(tasks.is_worker_thread());
}

TEST(TaskRuntime, HandOversRunOnTheMainThreadInTheOrderSentAndReturnTheirValues) {
  platform::fake::FakeMainLoop loop;
  TaskRuntime tasks(loop, 4);
  std::vector<int> ran;  // touched on the main thread only
  std::vector<int> returned;
  std::atomic<bool> finished = false;
  bool all_on_main_thread = true;
  tasks.spawn([&] {
    for (int i = 0; i < 50; ++i) {
      auto value = tasks.on_main_thread([&, i] {
        all_on_main_thread = all_on_main_thread && loop.is_main_thread();
        ran.push_back(i);
        return i * 2;
      });
      returned.push_back(value ? *value : -1);
    }
    auto nothing = tasks.on_main_thread([&] { ran.push_back(50); });
    EXPECT_TRUE(nothing.has_value());
    finished = true;
  });
  turn_loop_until(loop, [&] { return finished.load(); });
  tasks.wait_until_idle();
  ASSERT_EQ(ran.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(ran[i], i);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(returned[i], i * 2);
  EXPECT_TRUE(all_on_main_thread);
  // On the main thread itself the work runs at once: no queue, no wait.
  auto direct = tasks.on_main_thread([] { return std::string("here"); });
  ASSERT_TRUE(direct);
  EXPECT_EQ(*direct, "here");
}

TEST(TaskRuntime, OneWorkerStartsTasksInTheOrderTheyWereSpawned) {
  platform::fake::FakeMainLoop loop;
  TaskRuntime tasks(loop, 1);
  std::vector<int> order;  // one worker: no two tasks at once
  for (int i = 0; i < 100; ++i) tasks.spawn([&order, i] { order.push_back(i); });
  tasks.wait_until_idle();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskRuntime, AClosedLoopFailsWaitingAndLaterHandOversWithoutRunningThem) {
  platform::fake::FakeMainLoop loop;
  TaskRuntime tasks(loop, 2);
  std::atomic<int> work_done = 0;
  std::promise<weft::Result<int>> waiting;
  auto waited = waiting.get_future();
  // The loop never turns for this one: it waits until the loop is closed.
  tasks.spawn([&] { waiting.set_value(tasks.on_main_thread([&] { return ++work_done; })); });
  EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
  tasks.close_event_loop();
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
  auto failed = waited.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "the event loop has been closed");

  std::promise<weft::Result<void>> later;
  tasks.spawn([&] { later.set_value(tasks.on_main_thread([&] { ++work_done; })); });
  auto after = later.get_future().get();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message, "the event loop has been closed");
  // What was queued for the main thread before the close is not done late.
  loop.drain();
  EXPECT_EQ(work_done, 0);
  EXPECT_TRUE(tasks.event_loop_closed());
}

TEST(TaskRuntime, ShutdownLetsRunningTasksFinishDropsQueuedOnesAndFreesAWaitingWorker) {
  platform::fake::FakeMainLoop loop;
  auto tasks = std::make_unique<TaskRuntime>(loop, 2);
  Arrivals both_started(2);
  std::atomic<bool> slow_finished = false;
  std::atomic<bool> queued_ran = false;
  std::promise<weft::Result<void>> waiter;
  tasks->spawn([&] {
    both_started.arrive();
    std::this_thread::sleep_for(200ms);
    slow_finished = true;
  });
  tasks->spawn([&] {
    both_started.arrive();
    waiter.set_value(tasks->on_main_thread([] {}));  // the loop never turns
  });
  both_started.wait();
  auto released = std::make_shared<int>(0);
  std::weak_ptr<int> watch = released;
  tasks->spawn([&queued_ran, held = std::move(released)] { queued_ran = true; });
  tasks->shutdown();  // would never return if the waiting worker were not freed
  EXPECT_TRUE(slow_finished);
  auto waited = waiter.get_future().get();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "the event loop has been closed");
  tasks->spawn([&] { queued_ran = true; });
  tasks->wait_until_idle();  // returns: nothing will run any more
  tasks.reset();
  EXPECT_FALSE(queued_ran);
  EXPECT_TRUE(watch.expired()) << "a dropped task still holds what it captured";
}

TEST(TaskRuntime, TheLastHolderMayLetGoInsideATask) {
  platform::fake::FakeMainLoop loop;
  auto tasks = std::make_shared<TaskRuntime>(loop, 2);
  std::promise<void> gone;
  auto gone_future = gone.get_future();
  struct Sentinel {
    explicit Sentinel(std::promise<void>* g) : gone(g) {}
    ~Sentinel() { gone->set_value(); }
    std::promise<void>* gone;
  };
  // The task holds the only reference: the runtime is destroyed on its own worker thread.
  tasks->spawn([keep = tasks, sentinel = std::make_shared<Sentinel>(&gone)]() mutable { keep.reset(); });
  tasks.reset();
  EXPECT_EQ(gone_future.wait_for(10s), std::future_status::ready);
}

// The exit sequence of the application: the workers are joined before the exit hooks run, and a
// task that waits for the main thread then is answered with the closed loop.
class TaskUser final : public Service {
 public:
  std::string_view name() const override { return "task-user"; }
  void on_event(const AppHandle& app, RunEvent& event) override {
    if (event.kind == RunEvent::Kind::Ready) {
      app->tasks().spawn([this] {
        started.arrive();
        std::this_thread::sleep_for(100ms);
        slow_task_finished = true;
      });
      started.wait();  // under way, not merely queued
      app->loop().quit();
    }
    if (event.kind == RunEvent::Kind::Exit) {
      finished_at_exit = slow_task_finished.load();
      after_exit = app->tasks().on_main_thread([] { return 1; });  // the hooks run on the main thread
      app->tasks().spawn([this] { ran_after_exit = true; });
    }
  }
  Arrivals started{1};
  std::atomic<bool> slow_task_finished = false;
  bool finished_at_exit = false;
  std::optional<weft::Result<int>> after_exit;
  std::atomic<bool> ran_after_exit = false;
};

TEST(TaskRuntime, TheApplicationJoinsItsWorkersBeforeTheExitHooks) {
  platform::fake::FakePlatform platform;
  auto user = std::make_shared<TaskUser>();
  AppBuilder builder;
  ASSERT_TRUE(builder.register_service(user));
  RunEnvironment environment;
  environment.platform = &platform;
  auto outcome = run_until_exit(std::move(builder), weft::context::ApplicationContext{}, std::move(environment));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(user->finished_at_exit);
  ASSERT_TRUE(user->after_exit.has_value());
  ASSERT_TRUE(*user->after_exit);
  EXPECT_EQ(**user->after_exit, 1);
  EXPECT_FALSE(user->ran_after_exit);
}

// Work done for a command call, wherever it runs, fails that call when an exception escapes it:
// the call is rejected with the exception's text and the workers and the loop go on.
TEST(TaskRuntime, AnExceptionInACallsWorkRejectsThatCall) {
  platform::fake::FakeMainLoop loop;
  CallAwareLoop call_loop(loop);
  TaskRuntime tasks(loop, 2);
  struct Road {
    const char* name;
    std::function<void(std::function<void()> thrower)> start;
  };
  const Road roads[] = {
      {"task", [&](std::function<void()> thrower) { tasks.spawn(thrower); }},
      {"task handing work to the main thread",
       [&](std::function<void()> thrower) {
         tasks.spawn([&tasks, thrower] { (void)tasks.on_main_thread(thrower); });
       }},
      {"work posted to the main loop", [&](std::function<void()> thrower) { call_loop.post(thrower); }},
      {"a task of a task", [&](std::function<void()> thrower) { tasks.spawn([&tasks, thrower] { tasks.spawn(thrower); }); }},
  };
  for (const auto& road : roads) {
    auto answer = std::make_shared<std::optional<CommandReply>>();
    std::mutex answer_mutex;
    auto call = std::make_shared<const CallInProgress>(CallInProgress{
        "probe_call", ReplySink([&answer_mutex, answer](CommandReply reply) {
          std::lock_guard lock(answer_mutex);
          *answer = std::move(reply);
        })});
    {
      CallScope scope(call);
      road.start([] { throw std::out_of_range("no such key"); });
    }
    turn_loop_until(loop, [&] {
      std::lock_guard lock(answer_mutex);
      return answer->has_value();
    });
    std::lock_guard lock(answer_mutex);
    ASSERT_TRUE(answer->has_value()) << road.name;
    EXPECT_FALSE((*answer)->ok) << road.name;
    EXPECT_EQ(std::get<JsonText>((*answer)->body).text, "\"no such key\"") << road.name;
  }
  EXPECT_FALSE(current_call()) << "no call is left current on the test's thread";
  std::atomic<bool> ran = false;
  tasks.spawn([&] { ran = true; });
  tasks.wait_until_idle();
  EXPECT_TRUE(ran) << "the workers go on";
}

TEST(TaskRuntime, AnExceptionInATaskOfNoCallIsFatal) {
  EXPECT_EXIT(
      {
        platform::fake::FakeMainLoop loop;
        TaskRuntime tasks(loop, 1);
        tasks.spawn([] { throw std::runtime_error("the shell's own task"); });
        std::this_thread::sleep_for(10s);
      },
      ::testing::ExitedWithCode(weft::kFatalExitStatus), "the shell's own task");
}

TEST(CallBoundary, TheLineNamesTheCommandAndTheTextOnOneLine) {
  EXPECT_EQ(escaped_exception_line("plugin:fs|read\n", "bad\nvalue \"x\""),
            "weft: command \"plugin:fs|read\\n\" failed with an exception: \"bad\\nvalue \\\"x\\\"\"\n");
}

}  // namespace
}  // namespace weft::shell
