// Exit and restart from a page, through the shell's exit sequence on the fake platform.

#include <gtest/gtest.h>

#include "bridge/arguments.hpp"
#include "fake/fake_platform.hpp"
#include "fake_app.hpp"
#include "process/process_service.hpp"
#include "shell/app.hpp"

namespace weft::process {
namespace {

using testing::RecordedCall;
using Log = std::vector<std::string>;

// Records the exit requests, and makes the page's call once the loop is ready.
class Caller final : public shell::Service {
 public:
  Caller(Log& log, std::shared_ptr<RecordedCall> call) : log_(log), call_(std::move(call)) {}
  std::string_view name() const override { return "caller"; }
  void on_event(const shell::AppHandle& app, shell::RunEvent& event) override {
    if (event.kind == shell::RunEvent::Kind::Ready) {
      for (const auto& service : app->program_services()) {
        if (service->name() != "process") continue;
        handled = service->handle_command(app, call_->invocation);
      }
    } else if (event.kind == shell::RunEvent::Kind::ExitRequested) {
      log_.push_back("exit-requested(" + (event.exit_code ? std::to_string(*event.exit_code) : "none") + ")");
    }
  }
  bool handled = false;

 private:
  Log& log_;
  std::shared_ptr<RecordedCall> call_;
};

struct ShellRun {
  platform::fake::FakePlatform platform;
  Log log;
  std::shared_ptr<Caller> caller;
  weft::Result<shell::ExitOutcome> outcome = weft::fail("not run");

  explicit ShellRun(std::shared_ptr<RecordedCall> call) {
    caller = std::make_shared<Caller>(log, std::move(call));
    shell::AppBuilder builder;
    EXPECT_TRUE(builder.register_service(std::make_shared<ProcessService>()));
    EXPECT_TRUE(builder.register_service(caller));
    shell::RunEnvironment environment;
    environment.platform = &platform;
    environment.prepare = [this](const shell::AppHandle& app) {
      app->end_process = [this](int status) { log.push_back("end-process(" + std::to_string(status) + ")"); };
      app->relaunch = [this] { log.push_back("relaunch"); };
    };
    outcome = shell::run_until_exit(std::move(builder), weft::context::ApplicationContext{}, std::move(environment));
  }
};

TEST(ProcessService, ExitEndsTheLoopWithTheRequestedCodeAndNoAnswer) {
  for (int code : {0, 3, -1, 2147483647 - 1}) {
    SCOPED_TRACE(code);
    auto call = std::make_shared<RecordedCall>("exit", nlohmann::json{{"code", code}});
    ShellRun run(call);
    ASSERT_TRUE(run.outcome);
    EXPECT_TRUE(run.caller->handled);
    EXPECT_EQ(run.log, Log{"exit-requested(" + std::to_string(code) + ")"});
    EXPECT_EQ(run.outcome->status, 0);
    EXPECT_FALSE(run.outcome->restart);
    EXPECT_FALSE(call->answered());
  }
}

TEST(ProcessService, RestartAsksForTheRestartCodeAndSetsTheRestartFlag) {
  auto call = std::make_shared<RecordedCall>("restart", nlohmann::json::object());
  ShellRun run(call);
  ASSERT_TRUE(run.outcome);
  EXPECT_TRUE(run.caller->handled);
  EXPECT_EQ(run.log, Log{"exit-requested(2147483647)"});
  EXPECT_TRUE(run.outcome->restart);
  EXPECT_FALSE(call->answered());
}

TEST(ProcessService, ExitWithoutAThirtyTwoBitCodeIsRejectedAndTheProgramRuns) {
  using nlohmann::json;
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), bridge::argument_error("code", "exit", "command exit missing required key code")},
      {json{{"code", nullptr}}, bridge::argument_error("code", "exit", bridge::invalid_type(json(nullptr), "i32"))},
      {json{{"code", "3"}}, bridge::argument_error("code", "exit", bridge::invalid_type(json("3"), "i32"))},
      {json{{"code", 1.5}}, bridge::argument_error("code", "exit", bridge::invalid_type(json(1.5), "i32"))},
  };
  for (const auto& [payload, text] : cases) {
    SCOPED_TRACE(payload.dump());
    testing::FakeApp fake;
    ProcessService service;
    RecordedCall call("exit", payload);
    EXPECT_TRUE(service.handle_command(fake.app, call.invocation));
    ASSERT_TRUE(call.answered());
    EXPECT_FALSE(call.ok());
    EXPECT_EQ(call.value(), json(text));
    EXPECT_FALSE(fake.app->restart_requested());
  }
  // A number beyond 32 bits is refused rather than cut down to another code.
  testing::FakeApp fake;
  ProcessService service;
  RecordedCall call("exit", json{{"code", 4294967299LL}});
  EXPECT_TRUE(service.handle_command(fake.app, call.invocation));
  ASSERT_TRUE(call.answered());
  EXPECT_FALSE(call.ok());
  EXPECT_NE(call.value().get<std::string>().find("invalid args `code` for command `exit`"), std::string::npos);
}

TEST(ProcessService, OtherCommandsAreNotItsOwn) {
  testing::FakeApp fake;
  ProcessService service;
  RecordedCall call("relaunch", nlohmann::json::object());
  EXPECT_FALSE(service.handle_command(fake.app, call.invocation));
  EXPECT_FALSE(call.answered());
}

}  // namespace
}  // namespace weft::process
