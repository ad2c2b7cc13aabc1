/*
 * Gives each FsService test a fresh temporary folder, a fake platform and an App with one window
 * and web view, both labelled "main", whose access authority holds one scope under key 1. call
 * builds a command invocation that carries that scope, hands it to the service and blocks on a
 * promise that the reply sink fulfils. ok and refused wrap call and add an expectation of success
 * or of rejection.
 */
#pragma once
// A fake application with one web view named "main", an access authority whose single grant
// carries a file-system scope, a temporary folder, and calls whose answers are awaited.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/access_authority.hpp"
#include "fake/fake_platform.hpp"
#include "fs_dialog/fs_service.hpp"
#include "shell/app.hpp"

namespace weft::fs_dialog::testing {

namespace fs = std::filesystem;

// A folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
  fs::path path;
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer;
    // canonical resolves symbolic links in the temporary path, so every path built from `path` is
    // in resolved form.
    std::string pattern = (fs::temp_directory_path() / "keyloft-fs-XXXXXX").string();
    path = fs::canonical(::mkdtemp(pattern.data()));
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  void write(const std::string& name, const std::string& content) const {
    // Binary mode writes the bytes unchanged, and the temporary stream is closed at the end of the
    // statement, so a read that follows sees the full content.
    std::ofstream(path / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    // Reads the whole file; a file that is missing or unreadable gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Holds a reply's success flag and body; json() and text() need a JSON body (text() needs a JSON
// string), while bytes() needs raw bytes, and std::get throws on the wrong alternative.
struct Answer {
  bool ok = false;
  shell::ReplyBody body;

  nlohmann::json json() const { return nlohmann::json::parse(std::get<shell::JsonText>(body).text); }
  std::string text() const { return json().get<std::string>(); }
  const shell::RawBytes& bytes() const { return std::get<shell::RawBytes>(body); }
};

class FsServiceTest : public ::testing::Test {
 protected:
  TempFolder folder;
  platform::fake::FakePlatform platform;
  std::shared_ptr<FsService> service = std::make_shared<FsService>();
  shell::AppHandle app;

  // The grant's scope allows everything below `folder`/allowed and denies names starting with
  // "secret" there.
  FsServiceTest() {
    fs::create_directory(folder.path / "allowed");
    weft::access::AccessTable table;
    // Key 1 must match grant.scope_id in call; the two allow entries cover the folder itself and
    // everything below it.
    table.command_scopes[1] = weft::access::GrantScope{
        .allow = {nlohmann::json{{"path", (folder.path / "allowed").string()}},
                  nlohmann::json{{"path", (folder.path / "allowed").string() + "/**"}}},
        .deny = {nlohmann::json{{"path", (folder.path / "allowed").string() + "/**/secret*"}}},
    };
    weft::context::ApplicationContext context;
    context.config.identifier = "com.example.fs-test";
    context.authority = std::make_shared<weft::access::AccessAuthority>(weft::access::ManifestMap{}, table);
    shell::AppBuilder builder;
    app = std::make_shared<shell::App>(std::move(builder), std::move(context), platform,
                                       std::vector<std::shared_ptr<shell::Service>>{});
    shell::WindowRecord record;
    record.label = "main";
    record.window = std::move(*platform.create_window({}, {}));
    platform::WebViewAttributes attributes;
    attributes.url = "weft://localhost/";
    record.webview = std::move(*platform.create_webview(*record.window, attributes, {}));
    record.webview_label = "main";
    // Both labels are "main", to match window_label and webview_label in call.
    app->add_window(std::move(record));
  }

  // An empty name appends an empty element, so allowed() gives the folder path with a trailing
  // separator.
  fs::path allowed(const std::string& name = "") const { return folder.path / "allowed" / name; }

  // Calls a command with the grant's scope and waits for its answer.
  // `on_answer` runs where the answer is delivered.
  Answer call(const std::string& command, shell::CommandPayload payload, platform::HeaderList headers = {},
              std::function<void()> on_answer = {}) {
    // The shared_ptr keeps the promise alive inside the reply sink even if the reply comes after
    // call has given up waiting.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::CommandInvocation invocation;
    invocation.command = command;
    invocation.full_command = "plugin:fs|" + command;
    invocation.window_label = "main";
    invocation.webview_label = "main";
    invocation.payload = std::move(payload);
    invocation.headers = std::move(headers);
    weft::access::CommandGrant grant;
    grant.scope_id = 1;
    invocation.grants = shell::CommandGrants{grant};
    // on_answer runs before set_value, so it observes state before the waiting test thread
    // resumes.
    invocation.reply = shell::ReplySink([promise, on_answer = std::move(on_answer)](shell::CommandReply reply) {
      if (on_answer) on_answer();
      promise->set_value(Answer{reply.ok, std::move(reply.body)});
    });
    EXPECT_TRUE(service->handle_command(app, invocation)) << command;
    // After 10 seconds the call is counted as a failure and returns a not-ok answer whose JSON
    // string is "no answer", so refused() still gets text to return.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << command << " was not answered";
      return Answer{false, shell::JsonText{"\"no answer\""}};
    }
    return future.get();
  }

  // Calls and expects success.
  Answer ok(const std::string& command, shell::CommandPayload payload, platform::HeaderList headers = {}) {
    Answer answer = call(command, std::move(payload), std::move(headers));
    EXPECT_TRUE(answer.ok) << command << ": "
                           << (std::holds_alternative<shell::JsonText>(answer.body)
                                   ? std::get<shell::JsonText>(answer.body).text
                                   : "bytes");
    return answer;
  }

  // Calls and returns the rejection text.
  std::string refused(const std::string& command, shell::CommandPayload payload, platform::HeaderList headers = {}) {
    Answer answer = call(command, std::move(payload), std::move(headers));
    EXPECT_FALSE(answer.ok) << command;
    // Needs the rejection body to be a JSON string; any other body makes text() throw.
    return answer.text();
  }
};

}  // namespace weft::fs_dialog::testing
