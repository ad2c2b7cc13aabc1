#pragma once
// An application on the fake platform with web views, for tests of the bridge and of events:
// scripts the host evaluates collect in each fake web view once the loop is drained.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_platform.hpp"
#include "shell/app.hpp"

namespace weft::testing {

struct FakeApp {
  platform::fake::FakePlatform platform;
  shell::AppHandle app;

  explicit FakeApp(std::vector<std::shared_ptr<shell::Service>> builtin = {}, shell::AppBuilder builder = {}) {
    app = std::make_shared<shell::App>(std::move(builder), weft::context::ApplicationContext{}, platform,
                                       std::move(builtin));
  }

  // Adds a window whose web view carries the same label.
  platform::fake::FakeWebView& add_webview(const std::string& label, const std::string& url = "weft://localhost/") {
    shell::WindowRecord record;
    record.label = label;
    record.window = std::move(*platform.create_window({}, {}));
    platform::WebViewAttributes attributes;
    attributes.url = url;
    record.webview = std::move(*platform.create_webview(*record.window, attributes, {}));
    record.webview_label = label;
    auto* view = static_cast<platform::fake::FakeWebView*>(record.webview.get());
    app->add_window(std::move(record));
    return *view;
  }

  // Runs the posted tasks and returns (and clears) the scripts evaluated in that web view.
  std::vector<std::string> scripts(platform::fake::FakeWebView& view) {
    platform.loop_.drain();
    auto out = std::move(view.evaluated);
    view.evaluated.clear();
    return out;
  }
};

// An invocation whose answer is recorded.
struct RecordedCall {
  shell::CommandInvocation invocation;
  std::shared_ptr<std::optional<shell::CommandReply>> answer = std::make_shared<std::optional<shell::CommandReply>>();

  RecordedCall(std::string command, nlohmann::json payload, std::string webview = "main") {
    invocation.command = std::move(command);
    invocation.full_command = invocation.command;
    invocation.payload = std::move(payload);
    invocation.window_label = webview;
    invocation.webview_label = webview;
    auto slot = answer;
    invocation.reply = shell::ReplySink([slot](shell::CommandReply reply) { *slot = std::move(reply); });
  }

  bool answered() const { return answer->has_value(); }
  bool ok() const { return answer->has_value() && (*answer)->ok; }
  // The answer's JSON value (success or failure).
  nlohmann::json value() const {
    const auto& body = (*answer)->body;
    return nlohmann::json::parse(std::get<shell::JsonText>(body).text);
  }
};

}  // namespace weft::testing
