// The event service with the fake platform: tables, delivery scripts, targets and the name rule.

#include "events/event_service.hpp"

#include <gtest/gtest.h>

#include "events/event_names.hpp"
#include "events/event_scripts.hpp"
#include "fake_app.hpp"

namespace weft::events {
namespace {

using testing::FakeApp;
using testing::RecordedCall;
using Kind = EventTarget::Kind;
using nlohmann::json;

// Each kind reads back to its factory value, and an App target ignores any label it is given. The
// other kinds carry the label into the target, so a label is kept only where the kind uses it.
TEST(EventTarget, ReadsEachKindAndRejectsMalformedTargets) {
  EXPECT_EQ(*read_event_target(json{{"kind", "Any"}}), EventTarget::any());
  EXPECT_EQ(*read_event_target(json{{"kind", "App"}, {"label", "ignored"}}), EventTarget::app());
  EXPECT_EQ(*read_event_target(json{{"kind", "AnyLabel"}, {"label", "a"}}), EventTarget::any_label("a"));
  EXPECT_EQ(*read_event_target(json{{"kind", "Window"}, {"label", "a"}}), EventTarget::window("a"));
  EXPECT_EQ(*read_event_target(json{{"kind", "Webview"}, {"label", "a"}}), EventTarget::webview("a"));
  EXPECT_EQ(*read_event_target(json{{"kind", "WebviewWindow"}, {"label", "a"}}), EventTarget::webview_window("a"));

  // Each malformed input is paired with the exact error text it must give. Kind names are
  // case-sensitive, so `window` fails with the full list of accepted variants. A non-object value
  // and a non-string label each fail with a type error.
  const std::pair<json, std::string> bad[] = {
      {json{{"kind", "Window"}}, "missing field `label`"},
      {json{{"kind", "window"}, {"label", "a"}},
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {json::object(), "missing field `kind`"},
      {json("main"), "invalid type: string \"main\", expected internally tagged enum EventTarget"},
      {json{{"kind", "Window"}, {"label", 3}}, "invalid type: integer `3`, expected a string"},
  };
  // Every entry must fail; the value is streamed on failure so the broken case can be identified.
  for (const auto& [value, text] : bad) {
    auto target = read_event_target(value);
    ASSERT_FALSE(target) << value;
    EXPECT_EQ(target.error().message, text);
  }
  // Writing a target gives back the same tagged object that reading accepts, with `kind` and
  // `label` members.
  EXPECT_EQ(event_target_json(EventTarget::webview_window("x")), (json{{"kind", "WebviewWindow"}, {"label", "x"}}));
}

// The emit_to table: for each emit target, which subscription targets receive it.
TEST(Recipients, FollowTheTargetTable) {
  // The indices 0 to 8 name these subscriptions in the expected vectors below. The `m` entries
  // check that a label filter never matches another label.
  const std::vector<EventTarget> subscriptions = {
      EventTarget::any(),           EventTarget::app(),           EventTarget::any_label("l"),
      EventTarget::window("l"),     EventTarget::webview("l"),    EventTarget::webview_window("l"),
      EventTarget::any_label("m"),  EventTarget::window("m"),     EventTarget::webview_window("m"),
  };
  // Returns, in order, the indices of the subscriptions that the given recipients accept.
  auto receivers = [&](const Recipients& recipients) {
    std::vector<size_t> out;
    for (size_t i = 0; i < subscriptions.size(); ++i)
      if (recipients.accepts(subscriptions[i])) out.push_back(i);
    return out;
  };
  using V = std::vector<size_t>;
  EXPECT_EQ(receivers(Recipients::everyone()), (V{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(receivers(Recipients::for_target(EventTarget::any())), (V{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(receivers(Recipients::for_target(EventTarget::app())), (V{0, 1}));
  // AnyLabel `l` reaches Any (0) and every kind labelled `l` (2 to 5). It skips App (1) and all
  // the `m` subscriptions.
  EXPECT_EQ(receivers(Recipients::for_target(EventTarget::any_label("l"))), (V{0, 2, 3, 4, 5}));
  // Window `l` reaches Any, AnyLabel `l` and Window `l`. It does not reach Webview `l` (4) or
  // WebviewWindow `l` (5).
  EXPECT_EQ(receivers(Recipients::for_target(EventTarget::window("l"))), (V{0, 2, 3}));
  EXPECT_EQ(receivers(Recipients::for_target(EventTarget::webview("l"))), (V{0, 2, 4}));
  EXPECT_EQ(receivers(Recipients::for_target(EventTarget::webview_window("l"))), (V{0, 2, 5}));
  // for_window differs from for_target(window): it accepts WebviewWindow `l` (5) but not AnyLabel
  // `l` (2).
  EXPECT_EQ(receivers(Recipients::for_window("l")), (V{0, 3, 5}));
}

// The empty name, a multi-byte UTF-8 name and the marks `-`, `/`, `:`, `_` pass. Space, dot,
// quote, backslash and a lone invalid byte fail.
TEST(EventNames, AlphanumericOfAnyScriptAndFourMarks) {
  for (const char* good : {"", "window-min", "weft://close-requested", "a_b:c/d", "\xE4\xBD\xA0\xE5\xA5\xBD", "x9"})
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  for (const char* bad : {"a b", "a.b", "a'b", "a\\b", "\xFF"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

// The payload is inserted as raw JSON text, not quoted. The ids are joined by commas with no
// spaces, and an empty id list gives `[]`.
TEST(EventScripts, DeliveryScriptHasItsExactForm) {
  const uint32_t ids[] = {3, 7};
  EXPECT_EQ(delivery_script("window-min", R"({"label":"remoteWebview"})", ids),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
            "fn({event: 'window-min', payload: {\"label\":\"remoteWebview\"}}, [3,7]) })()");
  EXPECT_EQ(delivery_script("e", "null", {}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
            "fn({event: 'e', payload: null}, []) })()");
}

// Every test gets a service that the fake application holds as its event service, and setup must
// succeed before the test body runs.
class EventServiceTest : public ::testing::Test {
 protected:
  // `service` is declared before `fake`, so it is built first and can be passed into the fake
  // application's constructor.
  EventServiceTest() : service(std::make_shared<EventService>()), fake({service}) {
    EXPECT_TRUE(service->setup(fake.app));
  }

  // Dispatches one command as if sent from the named webview. The service must claim the command
  // and answer it, and the caller then inspects ok() and value().
  RecordedCall call(std::string command, json payload, std::string webview) {
    RecordedCall c(std::move(command), std::move(payload), std::move(webview));
    EXPECT_TRUE(service->handle_command(fake.app, c.invocation));
    EXPECT_TRUE(c.answered());
    return c;
  }

  // Registers a page subscription and returns the id the service assigned. The handler number
  // defaults to 99.
  uint32_t listen(const std::string& webview, const std::string& event, json target, uint32_t handler = 99) {
    auto c = call("listen", {{"event", event}, {"target", target}, {"handler", handler}}, webview);
    EXPECT_TRUE(c.ok()) << c.value();
    return c.value().get<uint32_t>();
  }

  std::shared_ptr<EventService> service;
  FakeApp fake;
};

// Page and host listeners draw ids from one counter, so the three registrations get 0, 1 and 2 in
// call order.
TEST_F(EventServiceTest, ListenRegistersInPageAndHostWithIdsFromOneCounter) {
  auto& main = fake.add_webview("main");
  const uint32_t first = listen("main", "e", {{"kind", "Any"}}, 41);
  const uint32_t host = service->listen("e", EventTarget::any(), [](const HostEvent&) {});
  const uint32_t second = listen("main", "e", {{"kind", "Window"}, {"label", "main"}}, 42);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(host, 1u);
  EXPECT_EQ(second, 2u);

  // Each listen queues one registration script in the listening webview.
  const auto scripts = fake.scripts(main);
  ASSERT_EQ(scripts.size(), 2u);
  // The id becomes a configurable property on the listeners object for that event. The handler is
  // looked up as `window['_' + handler]`, so handler 41 gives `window['_41']`.
  EXPECT_NE(scripts[0].find("Object.defineProperty(window['__internal_unstable_listeners_object_id__'][\"e\"], 0, "
                            "{ value: { target: {\"kind\":\"Any\"}, handler: window['_41'] }, configurable: true })"),
            std::string::npos)
      << scripts[0];
  EXPECT_NE(scripts[1].find("handler: window['_42']"), std::string::npos);
  // Only page ids appear here, in registration order; host id 1 is not listed.
  EXPECT_EQ(service->page_subscriptions("main", "e"),
            (std::vector<std::pair<uint32_t, EventTarget>>{{0, EventTarget::any()}, {2, EventTarget::window("main")}}));
}

TEST_F(EventServiceTest, EmitReachesOnlyWebviewsWithSubscriptionsAndTheHost) {
  auto& main = fake.add_webview("main");
  auto& course = fake.add_webview("remoteWebview");
  auto& quiet = fake.add_webview("configWebview");
  listen("main", "window-min", {{"kind", "Any"}});
  listen("main", "window-min", {{"kind", "WebviewWindow"}, {"label", "main"}});
  listen("remoteWebview", "other", {{"kind", "Any"}});
  std::vector<HostEvent> host_events;
  service->listen("window-min", EventTarget::app(), [&](const HostEvent& e) { host_events.push_back(e); });
  // Called only to drain the registration scripts, so the checks below see nothing but the emit's
  // output.
  fake.scripts(main);
  fake.scripts(course);

  // The emitter need not be subscribed; the command answers null.
  auto emitted = call("emit", {{"event", "window-min"}, {"payload", {{"label", "remoteWebview"}}}}, "remoteWebview");
  ASSERT_TRUE(emitted.ok());
  EXPECT_EQ(emitted.value(), json(nullptr));
  // One script carries both of main's ids, so a single evaluation covers all its matching
  // subscriptions.
  EXPECT_EQ(fake.scripts(main), (std::vector<std::string>{delivery_script(
                                    "window-min", R"({"label":"remoteWebview"})", std::vector<uint32_t>{0, 1})}));
  EXPECT_TRUE(fake.scripts(course).empty()) << "no subscription of that name: no script at all";
  EXPECT_TRUE(fake.scripts(quiet).empty());
  ASSERT_EQ(host_events.size(), 1u);
  // The host listener got id 3 because the three page listens took 0 to 2.
  EXPECT_EQ(host_events[0].id, 3u);
  EXPECT_EQ(host_events[0].payload_json, R"({"label":"remoteWebview"})");

  // No payload, or null, is delivered as null.
  call("emit", {{"event", "window-min"}}, "main");
  EXPECT_EQ(fake.scripts(main), (std::vector<std::string>{delivery_script("window-min", "null", std::vector<uint32_t>{0, 1})}));
}

TEST_F(EventServiceTest, EmitToSendsThePassingIdsToEveryWebviewHoldingTheName) {
  auto& main = fake.add_webview("main");
  auto& course = fake.add_webview("remoteWebview");
  listen("main", "e", {{"kind", "Any"}});                                         // 0
  listen("main", "e", {{"kind", "AnyLabel"}, {"label", "remoteWebview"}});        // 1
  listen("main", "e", {{"kind", "Window"}, {"label", "remoteWebview"}});          // 2
  listen("main", "e", {{"kind", "WebviewWindow"}, {"label", "remoteWebview"}});   // 3
  listen("remoteWebview", "e", {{"kind", "Webview"}, {"label", "main"}});         // 4
  fake.scripts(main);
  fake.scripts(course);

  // For a Window `remoteWebview` target, main's ids 0, 1 and 2 pass and id 3 (WebviewWindow) does
  // not, matching the table test. The other webview still gets a script with an empty id list
  // because it holds a subscription named `e`, unlike the emit case with no such name.
  call("emit_to", {{"target", {{"kind", "Window"}, {"label", "remoteWebview"}}}, {"event", "e"}, {"payload", 1}}, "main");
  EXPECT_EQ(fake.scripts(main), (std::vector<std::string>{delivery_script("e", "1", std::vector<uint32_t>{0, 1, 2})}));
  EXPECT_EQ(fake.scripts(course), (std::vector<std::string>{delivery_script("e", "1", std::vector<uint32_t>{})}));

  // An Any target lets the Webview `main` subscription (4) through.
  call("emit_to", {{"target", {{"kind", "Any"}}}, {"event", "e"}}, "main");
  EXPECT_EQ(fake.scripts(course), (std::vector<std::string>{delivery_script("e", "null", std::vector<uint32_t>{4})}));

  // A bare string target is rejected, and the reader's message is prefixed with the argument and
  // command names.
  auto bad = call("emit_to", {{"target", "remoteWebview"}, {"event", "e"}}, "main");
  EXPECT_EQ(bad.value(), "invalid args `target` for command `emit_to`: invalid type: string \"remoteWebview\", "
                         "expected internally tagged enum EventTarget");
}

TEST_F(EventServiceTest, UnlistenRemovesTheIdEverywhereAndUnknownIdsAreFine) {
  auto& main = fake.add_webview("main");
  fake.add_webview("other");
  const uint32_t id = listen("main", "e", {{"kind", "Any"}});
  listen("other", "e", {{"kind", "Any"}});
  fake.scripts(main);

  // Unlisten acts only on the calling webview. The removal script checks that the listeners object
  // exists before deleting id 0.
  auto removed = call("unlisten", {{"event", "e"}, {"eventId", id}}, "main");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), json(nullptr));
  EXPECT_EQ(fake.scripts(main),
            (std::vector<std::string>{"(function () { const listeners = window['__internal_unstable_listeners_object_id__'] "
                                      "&& window['__internal_unstable_listeners_object_id__'][\"e\"]; if (listeners) "
                                      "delete listeners[0]; })()"}));
  EXPECT_TRUE(service->page_subscriptions("main", "e").empty());
  EXPECT_EQ(service->page_subscriptions("other", "e").size(), 1u);

  // An id that was never issued is accepted without error, but a missing eventId is an argument
  // error.
  EXPECT_TRUE(call("unlisten", {{"event", "e"}, {"eventId", 12345}}, "main").ok());
  auto missing = call("unlisten", {{"event", "e"}}, "main");
  EXPECT_EQ(missing.value(), "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId");
}

// All four page commands check the event name before any other work and report the same cause.
TEST_F(EventServiceTest, NameRuleAppliesToEveryCommand) {
  fake.add_webview("main");
  const std::string cause = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const std::pair<std::string, json> calls[] = {
      {"listen", {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}},
      {"unlisten", {{"event", "a.b"}, {"eventId", 1}}},
      {"emit", {{"event", "a.b"}}},
      {"emit_to", {{"target", {{"kind", "Any"}}}, {"event", "a b"}}},
  };
  for (const auto& [command, payload] : calls) {
    auto c = call(command, payload, "main");
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.value(), "invalid args `event` for command `" + command + "`: " + cause);
  }
  // Empty, non-ASCII and scheme-like names are accepted by emit.
  for (const char* name : {"", "\xE4\xBD\xA0\xE5\xA5\xBD", "weft://resize"})
    EXPECT_TRUE(call("emit", {{"event", name}}, "main").ok()) << name;

  // A host emit with a bad name reports a differently worded message that ends with the name
  // itself.
  auto host = service->emit("a.b", nullptr);
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error().message, "only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b");
  EXPECT_TRUE(fake.app->emit("fine", nullptr)) << "the application's emitter is the event service";
}

// A nested emit is deferred: `second` runs only after both `first` handlers finish, not inside
// `first:a`.
TEST_F(EventServiceTest, HostHandlersThatEmitHaveTheirEventsQueuedUntilTheyReturn) {
  std::vector<std::string> order;
  service->listen("first", EventTarget::any(), [&](const HostEvent&) {
    order.push_back("first:a");
    EXPECT_TRUE(service->emit("second", nullptr));
    order.push_back("first:a done");
  });
  service->listen("first", EventTarget::any(), [&](const HostEvent&) { order.push_back("first:b"); });
  service->listen("second", EventTarget::any(), [&](const HostEvent&) { order.push_back("second"); });
  ASSERT_TRUE(service->emit("first", nullptr));
  EXPECT_EQ(order, (std::vector<std::string>{"first:a", "first:a done", "first:b", "second"}));

  // A host listener removed by id gets nothing, so `order` keeps its four entries.
  const uint32_t id = service->listen("third", EventTarget::any(), [&](const HostEvent&) { order.push_back("third"); });
  service->unlisten(id);
  ASSERT_TRUE(service->emit("third", nullptr));
  EXPECT_EQ(order.size(), 4u);
}

TEST_F(EventServiceTest, HostPayloadsKeepTheirMemberOrderToPagesAndHostHandlers) {
  auto& main = fake.add_webview("main");
  listen("main", "store://change", {{"kind", "Any"}});
  fake.scripts(main);
  std::vector<std::string> host_payloads;
  service->listen("store://change", EventTarget::any(),
                  [&](const HostEvent& e) { host_payloads.push_back(e.payload_json); });

  // The member order `z` before `a` is kept through parsing by ordered_json and into both delivery
  // paths.
  const std::string written = R"({"path":"/d/s.json","resourceId":7,"key":"k","value":{"z":1,"a":2},"exists":true})";
  const auto payload = nlohmann::ordered_json::parse(written);
  ASSERT_TRUE(fake.app->emit("store://change", payload)) << "through the application's emitter";
  // An App target still reaches main's Any subscription, as in the table test.
  ASSERT_TRUE(service->emit_to(EventTarget::app(), "store://change", payload));
  const std::string delivery = delivery_script("store://change", written, std::vector<uint32_t>{0});
  EXPECT_EQ(fake.scripts(main), (std::vector<std::string>{delivery, delivery}));
  EXPECT_EQ(host_payloads, (std::vector<std::string>{written, written}));
}

TEST_F(EventServiceTest, CloseRequestIsPreventedOnlyByTheWindowsOwnTarget) {
  auto& main = fake.add_webview("main");
  fake.add_webview("remoteWebview");
  listen("main", "weft://close-requested", {{"kind", "Any"}});
  listen("main", "weft://close-requested", {{"kind", "Window"}, {"label", "remoteWebview"}});
  fake.scripts(main);

  // Main's only subscriptions are Any and Window `remoteWebview`, so closing main proceeds and
  // only id 0 is delivered.
  EXPECT_TRUE(close_requested(fake.app, "main")) << "an Any subscription does not keep the window";
  EXPECT_EQ(fake.scripts(main), (std::vector<std::string>{delivery_script("weft://close-requested", "null",
                                                                          std::vector<uint32_t>{0})}));
  // Id 1 targets Window `remoteWebview`, so that close is prevented. The subscription lives in
  // main, so main receives the event with ids 0 and 1.
  EXPECT_FALSE(close_requested(fake.app, "remoteWebview"));
  EXPECT_EQ(fake.scripts(main), (std::vector<std::string>{delivery_script("weft://close-requested", "null",
                                                                          std::vector<uint32_t>{0, 1})}));
  // The check counts a subscription whose target names the window, whichever webview holds it.
  EXPECT_TRUE(service->has_page_listener("weft://close-requested", "remoteWebview"));
  EXPECT_FALSE(service->has_page_listener("weft://close-requested", "main"));
}

TEST_F(EventServiceTest, AGoneWebviewLosesItsSubscriptionsAndDoesNotBreakEmits) {
  auto& main = fake.add_webview("main");
  fake.add_webview("remoteWebview");
  listen("main", "e", {{"kind", "Any"}});
  listen("remoteWebview", "e", {{"kind", "Any"}});
  fake.scripts(main);

  // Destroying the window drops that webview's subscriptions. Later emits skip it and still
  // succeed.
  fake.app->window_destroyed("remoteWebview");
  EXPECT_TRUE(service->page_subscriptions("remoteWebview", "e").empty());
  EXPECT_TRUE(service->emit("e", 5));
  EXPECT_EQ(fake.scripts(main), (std::vector<std::string>{delivery_script("e", "5", std::vector<uint32_t>{0})}));

  // The call is built by hand because the helper's expectations on the answer do not apply to a
  // webview that no longer exists.
  RecordedCall gone("listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}, "remoteWebview");
  service->handle_command(fake.app, gone.invocation);
  // A listen that cannot reach its page fails and leaves no subscription behind.
  EXPECT_FALSE(gone.ok()) << "listen fails when its script cannot be handed to the page";
  EXPECT_TRUE(service->page_subscriptions("remoteWebview", "e").empty());
}

}  // namespace
}  // namespace weft::events
