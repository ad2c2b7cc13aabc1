// Start-up order, the exit sequence and the exit statuses, with the fake platform.

#include <gtest/gtest.h>

#include "fake/fake_platform.hpp"
#include "shell/app.hpp"

namespace weft::shell {
namespace {

using Log = std::vector<std::string>;

std::string describe(const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::Ready: return "ready";
    case RunEvent::Kind::ExitRequested:
      return "exit-requested(" + (event.exit_code ? std::to_string(*event.exit_code) : std::string("none")) + ")";
    case RunEvent::Kind::Exit: return "exit";
    case RunEvent::Kind::FilesDropped: return "files-dropped";
  }
  return "?";
}

class Recorder final : public Service {
 public:
  Recorder(std::string name, Log& log, std::function<void(const AppHandle&, RunEvent&)> on_ready = {})
      : name_(std::move(name)), log_(log), on_ready_(std::move(on_ready)) {}
  std::string_view name() const override { return name_; }
  weft::Result<void> setup(const AppHandle&) override {
    log_.push_back(name_ + ":setup");
    if (fail_setup) return weft::fail("no lock");
    return {};
  }
  void on_event(const AppHandle& app, RunEvent& event) override {
    log_.push_back(name_ + ":" + describe(event));
    if (event.kind == RunEvent::Kind::Ready && on_ready_) on_ready_(app, event);
    if (event.kind == RunEvent::Kind::ExitRequested && prevent_once) {
      prevent_once = false;
      event.prevent_exit = true;
    }
  }
  bool fail_setup = false;
  bool prevent_once = false;

 private:
  std::string name_;
  Log& log_;
  std::function<void(const AppHandle&, RunEvent&)> on_ready_;
};

struct Harness {
  platform::fake::FakePlatform platform;
  Log log;
  std::vector<std::unique_ptr<platform::NativeWindow>> windows;  // what the window road made
  AppHandle app;

  RunEnvironment environment() {
    RunEnvironment env;
    env.platform = &platform;
    env.builtin_services = {std::make_shared<Recorder>("path", log), std::make_shared<Recorder>("event", log)};
    env.create_window = [this](const AppHandle& a, const weft::context::WindowDefinition& definition) {
      log.push_back("create:" + definition.label);
      app = a;
      WindowRecord record;
      record.label = definition.label;
      std::weak_ptr<App> weak = a;
      auto window = platform.create_window({}, {.close_requested = {}, .destroyed = [weak, label = definition.label] {
                                                 if (auto strong = weak.lock()) strong->window_destroyed(label);
                                               }});
      record.window = std::move(*window);
      a->add_window(std::move(record));
      return weft::Result<void>{};
    };
    env.prepare = [this](const AppHandle& a) {
      app = a;
      a->end_process = [this](int status) { log.push_back("end-process(" + std::to_string(status) + ")"); };
      a->relaunch = [this] { log.push_back("relaunch"); };
    };
    return env;
  }

  weft::context::ApplicationContext context() {
    weft::context::ApplicationContext context;
    weft::context::WindowDefinition main;
    weft::context::WindowDefinition hidden;
    hidden.label = "later";
    hidden.create = false;
    context.config.app.windows = {main, hidden};
    return context;
  }
};

AppBuilder builder_with(Log& log, std::function<void(const AppHandle&, RunEvent&)> on_ready,
                        std::shared_ptr<Recorder>* first = nullptr) {
  AppBuilder builder;
  auto a = std::make_shared<Recorder>("single-instance", log, std::move(on_ready));
  if (first) *first = a;
  EXPECT_TRUE(builder.register_service(a));
  EXPECT_TRUE(builder.register_service(std::make_shared<Recorder>("store", log)));
  return builder;
}

TEST(Run, StartsInOrderAndEndsWithStatusZeroWhatEverCodeWasAsked) {
  Harness h;
  auto outcome = run_until_exit(builder_with(h.log, [](const AppHandle& app, RunEvent&) { app->request_exit(7); }),
                                h.context(), h.environment());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_FALSE(outcome->restart);
  const Log expected = {
      "path:setup", "event:setup", "single-instance:setup", "store:setup",
      "create:main",
      "single-instance:ready", "store:ready", "path:ready", "event:ready",
      "single-instance:exit-requested(7)", "store:exit-requested(7)", "path:exit-requested(7)", "event:exit-requested(7)",
      "single-instance:exit", "store:exit", "path:exit", "event:exit",
  };
  EXPECT_EQ(h.log, expected);
  EXPECT_FALSE(h.platform.windows_.front()->is_visible()) << "clean-up hides every window";
}

TEST(Run, TheLastWindowDestroyedEndsTheProgramWithoutACode) {
  Harness h;
  auto outcome = run_until_exit(builder_with(h.log, [&](const AppHandle&, RunEvent&) {
                                  h.platform.windows_.front()->destroy();
                                }),
                                h.context(), h.environment());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_NE(std::ranges::find(h.log, "single-instance:exit-requested(none)"), h.log.end());
  EXPECT_EQ(h.log.back(), "event:exit");
}

TEST(Run, RestartAsksWithTheLargestCodeAndReportsTheRestart) {
  Harness h;
  auto outcome = run_until_exit(builder_with(h.log, [](const AppHandle& app, RunEvent&) { app->request_restart(); }),
                                h.context(), h.environment());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_TRUE(outcome->restart);
  EXPECT_NE(std::ranges::find(h.log, "store:exit-requested(2147483647)"), h.log.end());
}

TEST(Run, AHookMayPreventAnExitRequest) {
  Harness h;
  std::shared_ptr<Recorder> first;
  auto builder = builder_with(h.log, [](const AppHandle& app, RunEvent&) {
    app->request_exit(1);
    app->request_exit(2);
  }, &first);
  first->prevent_once = true;
  auto outcome = run_until_exit(std::move(builder), h.context(), h.environment());
  ASSERT_TRUE(outcome);
  EXPECT_NE(std::ranges::find(h.log, "store:exit-requested(1)"), h.log.end());
  EXPECT_NE(std::ranges::find(h.log, "store:exit-requested(2)"), h.log.end());
  EXPECT_EQ(std::ranges::count(h.log, std::string("store:exit")), 1);
}

TEST(Run, AFailingSetupStopsStartUpNamingTheService) {
  Harness h;
  AppBuilder builder;
  auto failing = std::make_shared<Recorder>("store", h.log);
  failing->fail_setup = true;
  ASSERT_TRUE(builder.register_service(failing));
  ASSERT_TRUE(builder.register_service(std::make_shared<Recorder>("os", h.log)));
  auto outcome = run_until_exit(std::move(builder), h.context(), h.environment());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "store: no lock");
  EXPECT_EQ(std::ranges::find(h.log, "os:setup"), h.log.end()) << "later setups do not run";
  EXPECT_TRUE(h.platform.windows_.empty()) << "no window is made";
}

TEST(Run, AnExitRequestTheLoopCannotTakeCleansUpAndEndsWithTheCode) {
  Harness h;
  auto outcome = run_until_exit(builder_with(h.log, [](const AppHandle& app, RunEvent&) { app->request_exit(0); }),
                                h.context(), h.environment());
  ASSERT_TRUE(outcome);
  h.log.clear();
  h.app->request_restart();  // the loop has ended: nothing takes the request any more
  const Log expected = {"relaunch", "end-process(2147483647)"};
  EXPECT_EQ(h.log, expected);
}

}  // namespace
}  // namespace weft::shell
