// The scripts of fallback replies and channels, the channel queue and the channel service.

#include "bridge/reply_scripts.hpp"

#include <gtest/gtest.h>

#include "bridge/channel.hpp"
#include "bridge/channel_service.hpp"
#include "fake_app.hpp"

namespace weft::bridge {
namespace {

using nlohmann::json;
using testing::FakeApp;
using testing::RecordedCall;

// json_of_size returns a JSON string literal whose whole text is exactly size bytes: two quote
// marks around size - 2 letters. For example, json_of_size(8192) is 8,192 bytes long. The size
// must be at least 2.
shell::JsonText json_of_size(size_t size) { return {"\"" + std::string(size - 2, 'a') + "\""}; }
// bytes_of_size returns size bytes, each of value 7, so the payload length equals the size under
// test.
shell::RawBytes bytes_of_size(size_t size) { return shell::RawBytes(size, 7); }

// The limit is checked from both sides. at_limit is "[\"" plus 10,236 x's plus "\"]", which is 4 +
// 10,236 = 10,240 bytes, and it comes back unchanged.
TEST(FallbackValue, LongObjectsAndArraysBecomeJsonParseOfAnEscapedLiteral) {
  const std::string small = R"({"a":"it's"})";
  EXPECT_EQ(fallback_value_expression(small), small);

  // Exactly 10,240 bytes stays a literal; one more byte switches to JSON.parse.
  std::string at_limit = "[\"" + std::string(10240 - 4, 'x') + "\"]";
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(fallback_value_expression(at_limit), at_limit);
  // Past the limit, the text is wrapped as JSON.parse('...') and escaped again for a single-quoted
  // script literal. The expected prefix shows that the apostrophe turns into \' and every
  // backslash already in the JSON is doubled.
  std::string over = "{\"k\":\"it's a \\\"quote\\\" \\\\ " + std::string(10240, 'x') + "\"}";
  const std::string expression = fallback_value_expression(over);
  EXPECT_TRUE(expression.starts_with("JSON.parse('{\"k\":\"it\\'s a \\\\\"quote\\\\\" \\\\\\\\ xxx")) << expression.substr(0, 60);
  EXPECT_TRUE(expression.ends_with("xx\"}')"));

  // Long texts that are not objects or arrays stay as they are.
  const std::string long_string = "\"" + std::string(20000, 'y') + "\"";
  // This JSON string is 20,002 bytes, far over the limit, yet it passes through unchanged because
  // only objects and arrays change form.
  EXPECT_EQ(fallback_value_expression(long_string), long_string);
}

// For every text, fallback_callback_script must equal callback_script applied to
// fallback_value_expression. The texts include a short string, an object holding an apostrophe, an
// array over the limit holding quotes and backslashes, a long string and the empty text, so the
// one-piece path cannot drift from the composed one.
TEST(FallbackValue, TheCallbackScriptInOnePieceIsTheScriptOfTheValue) {
  const std::string texts[] = {"\"hi\"", R"({"a":"it's"})", "[\"" + std::string(10240, 'x') + "'\\\\\"]",
                               "\"" + std::string(20000, 'y') + "\"", ""};
  for (const auto& text : texts)
    EXPECT_EQ(fallback_callback_script(7, text), callback_script(7, fallback_value_expression(text))) << text.substr(0, 40);
}

// The expected script calls window['_42'] only when that callback exists and otherwise logs a
// warning with the id, so a late answer to a reloaded page calls nothing undefined.
TEST(FallbackValue, CallbackScriptCallsOrWarns) {
  EXPECT_EQ(callback_script(42, "\"hi\""),
            "window['_42'] ? window['_42'](\"hi\") : console.warn(\"weft: no callback with id 42 (the page may have "
            "reloaded while the host was answering)\")");
  // Each byte is written as a decimal number, 255 included, and an empty input gives "[]".
  EXPECT_EQ(bytes_as_json_array({0, 1, 255}), "[0,1,255]");
  EXPECT_EQ(bytes_as_json_array({}), "[]");
}

// JSON text fits inline below 8,192 bytes and raw bytes below 1,024 bytes. Each boundary is tested
// one byte below and at the limit.
TEST(ChannelScripts, InlineLimitsAndForms) {
  EXPECT_TRUE(fits_inline(json_of_size(8191)));
  EXPECT_FALSE(fits_inline(json_of_size(8192)));
  EXPECT_TRUE(fits_inline(bytes_of_size(1023)));
  EXPECT_FALSE(fits_inline(bytes_of_size(1024)));

  EXPECT_EQ(channel_message_script(5, shell::JsonText{"{\"a\":1}"}, 3), "window['_5']({ message: {\"a\":1}, index: 3 })");
  EXPECT_EQ(channel_message_script(5, shell::RawBytes{1, 2}, 0),
            "window['_5']({ message: new Uint8Array([1,2]).buffer, index: 0 })");
  // A body too large to send inline is sent as a fetch script instead. The page invokes the
  // channel fetch command with the queue id (9) in a Weft-Channel-Id header, then passes the
  // response to callback 5 with the message's own index (2), so the page still sees messages in
  // index order.
  EXPECT_EQ(channel_fetch_script(5, 9, 2),
            "window.__WEFT_INTERNALS__.invoke('plugin:__weft_channel__|fetch', null, { headers: { 'Weft-Channel-Id': "
            "'9' } }).then((response) => window['_5']({ message: response, index: 2 })).catch(console.error)");
  EXPECT_EQ(channel_end_script(5, 4), "window['_5']({ end: true, index: 4 })");
  EXPECT_EQ(oneshot_message_script(6, shell::JsonText{"[1]"}), "window['_6']([1])");
  EXPECT_EQ(oneshot_fetch_script(6, 0),
            "window.__WEFT_INTERNALS__.invoke('plugin:__weft_channel__|fetch', null, { headers: { 'Weft-Channel-Id': "
            "'0' } }).then((response) => window['_6'](response)).catch(console.error)");
}

// The exact prefix must be followed by a number that fits in 32 unsigned bits. A wrong prefix and
// a bad number give different messages. 4294967296 (2^32), a minus sign, an empty number and a
// trailing space are each refused as a bad ID.
TEST(ChannelArgument, ParsesTheTextForm) {
  EXPECT_EQ(*parse_channel_argument("__CHANNEL__:4294967295"), 4294967295u);
  EXPECT_EQ(parse_channel_argument("__CHANNEL_:1").error().message, "invalid channel string");
  EXPECT_EQ(parse_channel_argument("1").error().message, "invalid channel string");
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:-1", "__CHANNEL__:4294967296", "__CHANNEL__:1 "})
    EXPECT_EQ(parse_channel_argument(bad).error().message, "invalid channel ID") << bad;
}

// The channel service is handed to FakeApp as a built-in service, and a web view labelled "main"
// is added so channels addressed to "main" can deliver. The initializer list depends on the
// declaration order service, fake, view.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() : service(std::make_shared<ChannelService>()), fake({service}), view(fake.add_webview("main")) {}

  // fetch sends a "fetch" command the way the page would, with the id, if given, in the lower-case
  // weft-channel-id header. It expects the service to claim the command, and the RecordedCall
  // holds the answer.
  RecordedCall fetch(std::optional<std::string> id) {
    RecordedCall call("fetch", nullptr);
    if (id) call.invocation.headers = {{"weft-channel-id", *id}};
    EXPECT_TRUE(service->handle_command(fake.app, call.invocation));
    return call;
  }

  std::shared_ptr<ChannelService> service;
  FakeApp fake;
  platform::fake::FakeWebView& view;
};

TEST_F(ChannelTest, IndexedMessagesQueueLargeBodiesAndEndWithTheCount) {
  {
    // The channel lives only inside this block. Its destruction at the closing brace is what
    // produces the end script with index 4, one past the four sends.
    Channel channel(fake.app, "main", 11, service->queue());
    ASSERT_TRUE(channel.send(json_of_size(8191)));
    ASSERT_TRUE(channel.send(json_of_size(8192)));
    ASSERT_TRUE(channel.send(bytes_of_size(1023)));
    ASSERT_TRUE(channel.send(bytes_of_size(1024)));
  }
  // Five scripts are expected. The two small messages go inline at indices 0 and 2. The two large
  // ones become fetch scripts for queue ids 0 and 1 at indices 1 and 3. The end script comes last.
  const auto scripts = fake.scripts(view);
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_EQ(scripts[0], channel_message_script(11, json_of_size(8191), 0));
  EXPECT_EQ(scripts[1], channel_fetch_script(11, 0, 1));
  EXPECT_EQ(scripts[2], channel_message_script(11, bytes_of_size(1023), 2));
  EXPECT_EQ(scripts[3], channel_fetch_script(11, 1, 3));
  EXPECT_EQ(scripts[4], channel_end_script(11, 4));

  // The page fetches each queued body once.
  auto first = fetch("0");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(std::get<shell::JsonText>((*first.answer)->body), json_of_size(8192));
  auto second = fetch("1");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(std::get<shell::RawBytes>((*second.answer)->body), bytes_of_size(1024));
  // Fetching id 0 a second time answers "data not found", and the queue is empty afterwards, so
  // fetching a body removes it.
  EXPECT_EQ(fetch("0").value(), "data not found");
  EXPECT_EQ(service->queue()->size(), 0u);
}

// A missing header, a non-numeric header and an empty header all give the same message. Only a
// well-formed id that is not queued gives "data not found". A command other than fetch is not
// claimed and receives no answer.
TEST_F(ChannelTest, FetchNeedsANumericChannelIdHeader) {
  EXPECT_EQ(fetch(std::nullopt).value(), "missing channel id header");
  EXPECT_EQ(fetch("x").value(), "missing channel id header");
  EXPECT_EQ(fetch("").value(), "missing channel id header");
  EXPECT_EQ(fetch("99").value(), "data not found");
  RecordedCall other("other", nullptr);
  EXPECT_FALSE(service->handle_command(fake.app, other.invocation));
  EXPECT_FALSE(other.answered());
}

TEST_F(ChannelTest, SendingToAGoneWebviewFails) {
  // No web view carries the label "nowhere", so send returns an error that names the label.
  auto channel = std::make_shared<Channel>(fake.app, "nowhere", 1, service->queue());
  auto sent = channel->send(shell::JsonText{"1"});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "failed to send a channel message: the webview `nowhere` is gone");
}

TEST_F(ChannelTest, ChannelArgumentMakesTheHostSideForTheCallingWebview) {
  // channel_argument reads the named payload field as the channel text and binds the channel to
  // the invocation's web view label, which RecordedCall sets to "main". A number in that field is
  // refused with a message naming both the field and the command.
  RecordedCall call("new", json{{"handler", "__CHANNEL__:77"}});
  auto channel = channel_argument(fake.app, call.invocation, "handler");
  ASSERT_TRUE(channel) << channel.error().message;
  EXPECT_EQ((*channel)->id(), 77u);
  EXPECT_EQ((*channel)->webview_label(), "main");
  RecordedCall bad("new", json{{"handler", 77}});
  EXPECT_EQ(channel_argument(fake.app, bad.invocation, "handler").error().message,
            "invalid args `handler` for command `new`: invalid type: integer `77`, expected a string");
}

}  // namespace
}  // namespace weft::bridge
