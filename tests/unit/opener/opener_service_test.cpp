// The opener's commands with a recording launcher: arguments, the program's scopes, answers from
// the workers and the launcher's failures, and the link-click script.

#include <mutex>

#include <gtest/gtest.h>

#include "program/context/application_context.hpp"
#include "fake/fake_platform.hpp"
#include "fake_app.hpp"
#include "opener/link_click_script.hpp"
#include "opener/opener_service.hpp"
#include "shell/app.hpp"

namespace weft::opener {
namespace {

using nlohmann::json;
using testing::RecordedCall;

class RecordingLauncher final : public TargetLauncher {
 public:
  weft::Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override {
    return record("url " + url + (with ? " with " + *with : ""));
  }
  weft::Result<void> open_path(const std::string& path, const std::optional<std::string>& with) override {
    return record("path " + path + (with ? " with " + *with : ""));
  }
  weft::Result<void> reveal(const std::string& path) override { return record("reveal " + path); }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<std::string> failure;

 private:
  weft::Result<void> record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (failure) return weft::fail(*failure);
    return {};
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

struct Opener {
  platform::fake::FakePlatform platform;
  shell::AppHandle app = std::make_shared<shell::App>(shell::AppBuilder{}, keyloft::context::make_application_context(),
                                                      platform, std::vector<std::shared_ptr<shell::Service>>{});
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  OpenerService service{true, launcher};

  // Makes the call as the program's main page does, with the grants that admit it, and waits
  // for its answer.
  RecordedCall call(const std::string& command, json payload) {
    RecordedCall call(command, std::move(payload));
    auto grants = app->context().authority->decide("plugin:opener|" + command, "main", "main",
                                                   weft::access::CallerOrigin::local());
    if (grants) call.invocation.grants = *grants;
    EXPECT_TRUE(service.handle_command(app, call.invocation));
    app->tasks().wait_until_idle();
    return call;
  }
};

TEST(OpenerService, AnAdmittedTargetIsHandedToTheLauncherAndAnsweredNull) {
  Opener opener;
  auto url = opener.call("open_url", {{"url", "https://learn.tapwren.com/help/"}});
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value(), json(nullptr));
  auto path = opener.call("open_path", {{"path", "/tmp"}, {"with", nullptr}});
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(opener.launcher->calls(), (std::vector<std::string>{"url https://learn.tapwren.com/help/", "path /tmp"}));
}

TEST(OpenerService, ARefusedTargetNeverReachesTheLauncher) {
  Opener opener;
  const std::vector<std::pair<std::string, json>> cases = {
      {"Not allowed to open url file:///etc/passwd", {{"url", "file:///etc/passwd"}}},
      {"Not allowed to open url https://x.example/ with sh", {{"url", "https://x.example/"}, {"with", "sh"}}},
  };
  for (const auto& [text, payload] : cases) {
    SCOPED_TRACE(text);
    auto call = opener.call("open_url", payload);
    ASSERT_TRUE(call.answered());
    EXPECT_FALSE(call.ok());
    EXPECT_EQ(call.value(), json(text));
  }
  auto path = opener.call("open_path", {{"path", "relative/missing"}});
  EXPECT_EQ(path.value(), json("Not allowed to open path relative/missing"));
  EXPECT_TRUE(opener.launcher->calls().empty());
}

TEST(OpenerService, TheLaunchersFailureIsTheAnswer) {
  Opener opener;
  opener.launcher->failure = "Operation not supported";
  auto call = opener.call("open_url", {{"url", "mailto:a@example.org"}});
  ASSERT_TRUE(call.answered());
  EXPECT_FALSE(call.ok());
  EXPECT_EQ(call.value(), json("Operation not supported"));
}

TEST(OpenerService, ArgumentErrorsAreAnsweredAtOnce) {
  Opener opener;
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {"open_url", json::object(), "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", {{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {"open_path", {{"path", "/tmp"}, {"with", true}},
       "invalid args `with` for command `open_path`: invalid type: boolean `true`, expected a string"},
      {"reveal_item_in_dir", json::object(),
       "invalid args `path` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required key path"},
  };
  for (const auto& [command, payload, text] : cases) {
    SCOPED_TRACE(command + " " + payload.dump());
    RecordedCall call(command, payload);
    EXPECT_TRUE(opener.service.handle_command(opener.app, call.invocation));
    ASSERT_TRUE(call.answered()) << "answered before any worker ran";
    EXPECT_EQ(call.value(), json(text));
  }
  EXPECT_TRUE(opener.launcher->calls().empty());
}

TEST(OpenerService, RevealNeedsAParentFolder) {
  Opener opener;
  RecordedCall root("reveal_item_in_dir", {{"path", "/"}});
  EXPECT_TRUE(opener.service.handle_command(opener.app, root.invocation));
  RecordedCall file("reveal_item_in_dir", {{"path", "/tmp/a.txt"}});
  EXPECT_TRUE(opener.service.handle_command(opener.app, file.invocation));
  opener.app->tasks().wait_until_idle();
  EXPECT_EQ(root.value(), json("Path doesn't have a parent: /"));
  EXPECT_TRUE(file.ok());
  EXPECT_EQ(opener.launcher->calls(), std::vector<std::string>{"reveal /tmp/a.txt"});
}

TEST(OpenerService, OtherCommandsAndTheLinkClickOption) {
  Opener opener;
  RecordedCall other("open", json::object());
  EXPECT_FALSE(opener.service.handle_command(opener.app, other.invocation));
  EXPECT_EQ(opener.service.page_init_script(), std::string(kLinkClickScript));
  EXPECT_EQ(OpenerService(false, opener.launcher).page_init_script(), std::nullopt);
}

}  // namespace
}  // namespace weft::opener
