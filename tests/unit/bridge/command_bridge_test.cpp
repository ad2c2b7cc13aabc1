// Dispatch on both roads with the fake platform: the command scheme's replies, the invoke key,
// origin classification, the gate and the router, and the script replies of the fallback road.

#include "bridge/command_bridge.hpp"

#include <gtest/gtest.h>

#include "bridge/channel_service.hpp"
#include "bridge/reply_scripts.hpp"
#include "fake_app.hpp"

namespace weft::bridge {
namespace {

using nlohmann::json;
using testing::FakeApp;

// Grants the names it holds; records what it was asked.
class FakeGate final : public AccessGate {
 public:
  // Exact command strings, as the bridge asks about them, that get a grant; no prefix matching is
  // done.
  std::set<std::string> granted;
  // Reported as has_app_manifest; the bridge then also gates the program's own commands.
  bool app_manifest = false;
  // mutable because decide is const yet must record each call.
  mutable std::vector<std::string> questions;
  mutable std::vector<bool> origins_local;

  Answer decide(std::string_view command, std::string_view window_label, std::string_view webview_label,
                const weft::access::CallerOrigin& origin) const override {
    // Recorded as "command window webview", the form the label test compares against.
    questions.push_back(std::string(command) + " " + std::string(window_label) + " " + std::string(webview_label));
    origins_local.push_back(origin.is_local());
    Answer answer;
    // An ungranted command gets an answer with no grants at all, which the bridge turns into the
    // ACL refusal.
    if (granted.contains(std::string(command))) answer.grants = shell::CommandGrants{weft::access::CommandGrant{}};
    answer.has_app_manifest = app_manifest;
    return answer;
  }
};

// Answers "echo" with its payload and "slow" later; records what it received; declines the rest.
class EchoService final : public shell::Service {
 public:
  explicit EchoService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle_command(const shell::AppHandle&, shell::CommandInvocation& invocation) override {
    received.push_back(invocation.command);
    last_grants = invocation.grants.has_value();
    // Looked up in lower case although the request sends "X-Extra"; the first test expects this to
    // find "kept".
    last_header = invocation.header("x-extra") ? *invocation.header("x-extra") : "";
    if (invocation.command == "echo") {
      // Raw bytes are echoed raw, so the scheme reply keeps the octet-stream type; anything else
      // goes back as JSON.
      if (auto* raw = std::get_if<shell::RawBytes>(&invocation.payload)) invocation.reply.resolve_raw(*raw);
      else invocation.reply.resolve(std::get<json>(invocation.payload));
      return true;
    }
    if (invocation.command == "fail") {
      invocation.reply.reject(json{{"code", 3}});
      return true;
    }
    // Declining is what makes the router answer "Command … not found" for this service.
    return false;
  }
  std::vector<std::string> received;
  bool last_grants = false;
  std::string last_header;

 private:
  std::string name_;
};

class CommandBridgeTest : public ::testing::Test {
 protected:
  // The members are built in declaration order, which this list follows: fake needs both services,
  // view needs fake, and bridge needs fake.app and gate, so reordering the fields would hand the
  // later ones unbuilt objects.
  CommandBridgeTest()
      : echo(std::make_shared<EchoService>("echo")),
        channels(std::make_shared<ChannelService>()),
        gate(std::make_shared<FakeGate>()),
        fake({echo, channels}, builder_with_greeter()),
        view(fake.add_webview("main")),
        bridge(fake.app, gate, "weft://localhost/") {}

  // Gives the program one command of its own, "greet", outside any service; it declines everything
  // else.
  static shell::AppBuilder builder_with_greeter() {
    shell::AppBuilder builder;
    builder.set_command_handler([](const shell::AppHandle&, shell::CommandInvocation& invocation) {
      if (invocation.command != "greet") return false;
      invocation.reply.resolve(json("hello"));
      return true;
    });
    return builder;
  }

  platform::SchemeRequest request(std::string command, std::string body = "{}") {
    platform::SchemeRequest r;
    r.webview_id = view.id();
    r.method = "POST";
    r.uri = "ipc://localhost/" + command;
    // Tests edit these by position: 0 is Content-Type, 1 the invoke key and 2 Origin, so the order
    // must stay.
    r.headers = {{"Content-Type", "application/json"}, {"Weft-Invoke-Key", fake.app->invoke_key()},
                 {"Origin", "weft://localhost"}, {"Weft-Callback", "1"}, {"Weft-Error", "2"}, {"X-Extra", "kept"}};
    r.set_body(std::move(body));
    return r;
  }

  // Returns only what the bridge answered during the call; a dropped request leaves it empty.
  std::optional<platform::SchemeResponse> send(platform::SchemeRequest r) {
    std::optional<platform::SchemeResponse> out;
    bridge.handle_scheme_request(std::move(r), [&](platform::SchemeResponse response) { out = std::move(response); });
    return out;
  }

  static std::string header(const platform::SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
      if (key == name) return value;
    // A sentinel that lets tests assert that a header is absent.
    return "<none>";
  }

  // Callback 10 and error 20 are the ids the expected scripts below use; an empty key means the
  // app's real one.
  std::string fallback_text(std::string cmd, json payload, bool blocked, std::string key = {}) {
    return json{{"cmd", cmd},
                {"callback", 10},
                {"error", 20},
                {"options", {{"customProtocolIpcBlocked", blocked}, {"headers", {{"X-Extra", "kept"}}}}},
                {"payload", payload},
                {"__WEFT_INVOKE_KEY__", key.empty() ? fake.app->invoke_key() : key}}
        .dump();
  }

  // Posts from document 3 of frame 7, whose origin is `origin`; the scripts evaluated in that
  // document (every answer goes there, none to the main frame).
  std::vector<std::string> post_fallback(const std::string& text, const std::string& origin = "weft://localhost") {
    bridge.handle_fallback_message({"main", "main"}, platform::PostedMessage{text, origin, {7, 3}});
    return in_posting_frame(fake.scripts(view));
  }

  // Strips the frame tag, and flags any script that went elsewhere.
  static std::vector<std::string> in_posting_frame(std::vector<std::string> scripts) {
    const std::string prefix = "[frame 7/3] ";
    for (auto& script : scripts) {
      EXPECT_TRUE(script.starts_with(prefix)) << script;
      if (script.starts_with(prefix)) script.erase(0, prefix.size());
    }
    return scripts;
  }

  std::shared_ptr<EchoService> echo;
  std::shared_ptr<ChannelService> channels;
  std::shared_ptr<FakeGate> gate;
  FakeApp fake;
  platform::fake::FakeWebView& view;
  CommandBridge bridge;
};

TEST_F(CommandBridgeTest, RepliesCarryStatusTypeKindAndTheAccessControlHeaders) {
  gate->granted = {"plugin:echo|echo", "plugin:echo|fail"};
  // %3A and %7C are the percent-encoded ":" and "|"; the grant on the plain name still matches.
  auto ok = send(request("plugin%3Aecho%7Cecho", R"({"a":[1,2]})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"a":[1,2]})");
  EXPECT_EQ(header(*ok, "Content-Type"), "application/json");
  // Success and failure both use status 200; only Weft-Response tells them apart.
  EXPECT_EQ(header(*ok, "Weft-Response"), "ok");
  EXPECT_EQ(header(*ok, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(*ok, "Access-Control-Expose-Headers"), "Weft-Response");
  EXPECT_EQ(echo->last_header, "kept") << "handlers see the request's headers";
  EXPECT_TRUE(echo->last_grants);

  // The length argument keeps the NUL byte, which would end a plain C string.
  auto raw_request = request("plugin:echo|echo", std::string("\x00\xFF", 2));
  raw_request.headers[0].second = "application/octet-stream";
  auto raw = send(std::move(raw_request));
  EXPECT_EQ(header(*raw, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw->body, std::string("\x00\xFF", 2));

  auto failed = send(request("plugin:echo|fail"));
  EXPECT_EQ(failed->status, 200);
  EXPECT_EQ(header(*failed, "Weft-Response"), "error");
  EXPECT_EQ(failed->body, R"({"code":3})");
}

TEST_F(CommandBridgeTest, OptionsOtherMethodsGoneWebviewsAndReadingFailures) {
  auto options = request("greet");
  options.method = "OPTIONS";
  auto preflight = send(std::move(options));
  // The preflight answers with an empty body and no content type.
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(preflight->body, "");
  EXPECT_EQ(header(*preflight, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(*preflight, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(*preflight, "Content-Type"), "<none>");

  auto get = request("greet");
  get.method = "GET";
  auto refused = send(std::move(get));
  EXPECT_EQ(refused->status, 405);
  // Any method other than POST and OPTIONS is refused with 405 and a plain-text body.
  EXPECT_EQ(refused->body, "only POST and OPTIONS are allowed");
  EXPECT_EQ(header(*refused, "Content-Type"), "text/plain");
  EXPECT_EQ(header(*refused, "Access-Control-Expose-Headers"), "Weft-Response");

  auto orphan = request("greet");
  orphan.webview_id = 9999;
  auto gone = send(std::move(orphan));
  // An id with no matching web view gets an error reply, not a drop.
  EXPECT_EQ(gone->status, 500);
  EXPECT_EQ(gone->body, "failed to acquire webview reference");

  auto unread = request("greet");
  std::erase_if(unread.headers, [](const auto& h) { return h.first == "Origin"; });
  auto missing = send(std::move(unread));
  EXPECT_EQ(missing->status, 500);
  EXPECT_EQ(missing->body, "missing Origin header");
  EXPECT_EQ(header(*missing, "Weft-Response"), "<none>");
  // A request that cannot be read fails before the gate, so the gate was never asked.
  EXPECT_TRUE(gate->questions.empty()) << "nothing was dispatched";
}

TEST_F(CommandBridgeTest, AWrongInvokeKeyIsDroppedWithOneLineNamingNoKey) {
  auto wrong = request("greet");
  std::string forged = fake.app->invoke_key();
  // Changing only the last character guarantees a key that differs yet has the same length.
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  wrong.headers[1].second = forged;
  ::testing::internal::CaptureStderr();
  auto response = send(std::move(wrong));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(response) << "no reply at all";
  EXPECT_EQ(err, "weft: dropped a command request with a wrong invoke key\n");
  // Neither the sent key nor the real one may appear in the log line.
  EXPECT_EQ(err.find(forged), std::string::npos);
  EXPECT_EQ(err.find(fake.app->invoke_key()), std::string::npos);
  EXPECT_TRUE(echo->received.empty());
}

TEST_F(CommandBridgeTest, GateAndRouterTexts) {
  auto body = [&](std::string command) { return json::parse(send(request(command))->body.view()); };
  // Service commands need grants; the program's own do not while it has no manifest of its own.
  EXPECT_EQ(body("plugin:echo|echo"), "Command plugin:echo|echo not allowed by ACL");
  EXPECT_EQ(body("greet"), "hello");
  EXPECT_EQ(body("Greet"), "Command Greet not found");
  gate->granted = {"plugin:echo|nothing", "plugin:updater|check", "plugin:echo", "plugin:echo|echo|extra"};
  // A granted command reaches the service, which gets only the part after "|"; if the service
  // declines, the reply reads as not found. An unknown service is reported as a missing plugin.
  EXPECT_EQ(body("plugin:echo|nothing"), "Command nothing not found");
  EXPECT_EQ(body("plugin:updater|check"), "plugin updater not found");
  EXPECT_EQ(body("plugin:echo"), "Command  not found") << "no \"|\": the command part is empty";
  // The gate is asked about the full string, so "plugin:echo|echo|extra" is granted though
  // "plugin:echo|echo" is not, yet the service receives just "echo".
  EXPECT_EQ(json::parse(send(request("plugin:echo|echo|extra", R"({"x":1})"))->body.view()), json({{"x", 1}}))
      << "pieces after the second \"|\" are ignored";
  // Only the three calls that got past the gate to the echo service are recorded, in order.
  EXPECT_EQ(echo->received, (std::vector<std::string>{"nothing", "", "echo"}));

  // The channel fetch command passes the gate without grants.
  EXPECT_EQ(body("plugin:__weft_channel__|fetch"), "missing channel id header");

  // With a manifest of its own, the program's commands are decided on too.
  gate->app_manifest = true;
  // Greet now needs its own grant, like any service command.
  EXPECT_EQ(body("greet"), "Command greet not allowed by ACL");
  gate->granted.insert("greet");
  EXPECT_EQ(body("greet"), "hello");
}

TEST_F(CommandBridgeTest, TheGateIsAskedWithLabelsAndTheClassifiedOrigin) {
  auto local = request("greet");
  send(std::move(local));
  auto remote = request("greet");
  remote.headers[2].second = "https://course.localhost:8443";
  send(std::move(remote));
  auto other_scheme = request("greet");
  other_scheme.headers[2].second = "http://localhost";
  send(std::move(other_scheme));
  // Each request is asked about with the same labels; only the origin differs.
  EXPECT_EQ(gate->questions, (std::vector<std::string>(3, "greet main main")));
  // Only the exact app origin counts as local: a localhost subdomain over https and plain http on
  // localhost are both remote.
  EXPECT_EQ(gate->origins_local, (std::vector<bool>{true, false, false}));
}

TEST_F(CommandBridgeTest, FallbackRepliesAreScripts) {
  gate->granted = {"plugin:echo|echo", "plugin:echo|fail"};
  // Blocked scheme: results come back through the callback script.
  EXPECT_EQ(post_fallback(fallback_text("plugin:echo|echo", {{"a", 1}}, true)),
            (std::vector<std::string>{callback_script(10, R"({"a":1})")}));
  // A rejection goes to the error callback, id 20.
  EXPECT_EQ(post_fallback(fallback_text("plugin:echo|fail", nullptr, true)),
            (std::vector<std::string>{callback_script(20, R"({"code":3})")}));
  EXPECT_EQ(post_fallback(fallback_text("greet", nullptr, false)), (std::vector<std::string>{callback_script(10, "\"hello\"")}))
      << "a text result is never sent over a channel";
  EXPECT_EQ(echo->last_header, "kept") << "the headers are the call's options.headers";

  // Not blocked: objects and arrays travel over a one-shot callback channel.
  EXPECT_EQ(post_fallback(fallback_text("plugin:echo|echo", {{"a", 1}}, false)),
            (std::vector<std::string>{oneshot_message_script(10, shell::JsonText{R"({"a":1})"})}));

  // Large: JSON.parse form on the callback script, or a queued body on the channel.
  const json big = {{"text", std::string(11000, 'q')}};
  // An 11000-character value takes the large-value forms: when blocked it is embedded as a
  // JSON.parse expression, and when unblocked the reply is queued on the channel service and the
  // page gets a fetch script for id 0.
  EXPECT_EQ(post_fallback(fallback_text("plugin:echo|echo", big, true)),
            (std::vector<std::string>{callback_script(10, fallback_value_expression(big.dump()))}));
  EXPECT_TRUE(fallback_value_expression(big.dump()).starts_with("JSON.parse('"));
  EXPECT_EQ(post_fallback(fallback_text("plugin:echo|echo", big, false)),
            (std::vector<std::string>{oneshot_fetch_script(10, 0)}));
  EXPECT_EQ(channels->queue()->size(), 1u);
}

TEST_F(CommandBridgeTest, FallbackFailuresAndOrigins) {
  // Even unparsable text gets one error script in the posting frame.
  EXPECT_EQ(post_fallback("not json").size(), 1u);
  const auto missing = post_fallback(R"({"cmd":"greet","callback":1,"error":2,"__WEFT_INVOKE_KEY__":"k"})");
  EXPECT_EQ(missing, (std::vector<std::string>{"console.error(\"missing field `payload`\")"}));
  const auto bad_id = post_fallback(R"({"cmd":"greet","callback":-1,"error":2,"payload":{},"__WEFT_INVOKE_KEY__":"k"})");
  // The callback id must fit a u32; -1 is refused with the reader's wording.
  EXPECT_EQ(bad_id, (std::vector<std::string>{"console.error(\"invalid value: integer `-1`, expected u32\")"}));

  ::testing::internal::CaptureStderr();
  // A wrong key in the message is dropped as on the scheme road: no script and one log line.
  EXPECT_TRUE(post_fallback(fallback_text("greet", nullptr, true, "wrong-key-of-twenty!")).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "weft: dropped a command request with a wrong invoke key\n");

  // The origin is the posting document's, whatever the web view shows; an opaque one is remote.
  post_fallback(fallback_text("greet", nullptr, true), "https://course.localhost:8443");
  EXPECT_FALSE(gate->origins_local.back());
  post_fallback(fallback_text("greet", nullptr, true), "weft://localhost");
  EXPECT_TRUE(gate->origins_local.back());
  post_fallback(fallback_text("greet", nullptr, true), "null");
  EXPECT_FALSE(gate->origins_local.back());

  // Messages reach the bridge through the application; a gone web view's message is ignored:
  // nothing is dispatched.
  fake.app->set_page_message_handler([this](const shell::App::WebviewIdentity& caller, const platform::PostedMessage& posted) {
    bridge.handle_fallback_message(caller, posted);
  });
  const size_t before = gate->questions.size();
  fake.app->page_message_posted("main", {fallback_text("greet", nullptr, true), "https://other.example", {1, 1}});
  EXPECT_EQ(gate->questions.size(), before + 1);
  EXPECT_FALSE(gate->origins_local.back()) << "judged by the message's origin, not by the page the web view shows";
  fake.app->window_destroyed("main");
  // Destruction is finished by queued work; draining the loop runs it before the next message.
  fake.platform.loop_.drain();  // the record (and the fake web view) is released
  const size_t asked = gate->questions.size();
  fake.app->page_message_posted("main", {fallback_text("greet", nullptr, true), "weft://localhost", {1, 1}});
  EXPECT_EQ(gate->questions.size(), asked);
}

TEST_F(CommandBridgeTest, RawResultsOnTheFallbackRoad) {
  // A service that answers every command with the bytes 1, 2, 3, to show how raw results cross the
  // fallback road.
  class RawService final : public shell::Service {
   public:
    std::string_view name() const override { return "raw"; }
    bool handle_command(const shell::AppHandle&, shell::CommandInvocation& invocation) override {
      invocation.reply.resolve_raw({1, 2, 3});
      return true;
    }
  };
  FakeApp other({std::make_shared<RawService>(), std::make_shared<ChannelService>()});
  auto& page = other.add_webview("main");
  auto grant_all = std::make_shared<FakeGate>();
  grant_all->granted = {"plugin:raw|get"};
  // A second bridge over its own app, since the fixture's app lacks this service.
  CommandBridge raw_bridge(other.app, grant_all, "weft://localhost/");
  auto text = [&](bool blocked) {
    return json{{"cmd", "plugin:raw|get"}, {"callback", 10}, {"error", 20}, {"options", {{"customProtocolIpcBlocked", blocked}}},
                {"payload", nullptr}, {"__WEFT_INVOKE_KEY__", other.app->invoke_key()}}
        .dump();
  };
  raw_bridge.handle_fallback_message({"main", "main"}, {text(true), "weft://localhost", {7, 3}});
  // When blocked, the bytes arrive as a JSON array of numbers in the callback script.
  EXPECT_EQ(in_posting_frame(other.scripts(page)), (std::vector<std::string>{callback_script(10, "[1,2,3]")}));
  raw_bridge.handle_fallback_message({"main", "main"}, {text(false), "weft://localhost", {7, 3}});
  // When unblocked, they go over the one-shot channel as bytes.
  EXPECT_EQ(in_posting_frame(other.scripts(page)), (std::vector<std::string>{oneshot_message_script(10, shell::RawBytes{1, 2, 3})}));
}

TEST(ReplySink, KeepsTheMemberOrderOfOrderedResults) {
  std::vector<std::string> bodies;
  // Each call builds a fresh sink, since a sink answers only once; the body text is recorded.
  auto sink = [&] { return shell::ReplySink([&](shell::CommandReply r) { bodies.push_back(std::get<shell::JsonText>(r.body).text); }); };
  nlohmann::ordered_json ordered;
  ordered["width"] = 1;
  ordered["height"] = 2;
  sink().resolve(ordered);
  sink().resolve(nullptr);
  sink().resolve(json{{"width", 1}, {"height", 2}});
  // ordered_json keeps insertion order, while plain json stores members sorted by key, so height
  // comes first.
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"width":1,"height":2})", "null", R"({"height":2,"width":1})"}));
}

TEST(ReplySink, FirstAnswerWinsFromAnyThread) {
  std::atomic<int> deliveries{0};
  std::optional<shell::CommandReply> kept;
  std::mutex kept_mutex;
  shell::ReplySink sink([&](shell::CommandReply reply) {
    ++deliveries;
    std::lock_guard lock(kept_mutex);
    kept = std::move(reply);
  });
  std::vector<std::thread> threads;
  // Each thread resolves its own copy of the sink; the single delivery shows the copies share one
  // answered state.
  for (int i = 0; i < 8; ++i) threads.emplace_back([sink, i]() mutable { sink.resolve(json(i)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(deliveries.load(), 1);
  EXPECT_TRUE(sink.answered());
  // An answer after the first is ignored, and the kept reply is still a success.
  sink.reject_text("late");
  EXPECT_EQ(deliveries.load(), 1);
  EXPECT_TRUE(kept->ok);
}

}  // namespace
}  // namespace weft::bridge
