// The window and web-view services on the fake platform: argument forms and their refusal texts,
// label resolution, the creation checks in their order, centring, monitors and the focus rule.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../bridge/fake_app.hpp"
#include "events/event_service.hpp"
#include "window/placement.hpp"
#include "window/window_arguments.hpp"
#include "window/window_creation.hpp"
#include "window/window_service.hpp"

namespace weft::window {
namespace {

using nlohmann::json;
using platform::WindowFlag;
using testing::RecordedCall;

// Argument readers: each case is a JSON value and what reading it gives (a rendering of the value
// read, or the refusal's cause).
TEST(WindowArguments, FormsAndRefusals) {
  // Renders read_size's result at scale 2 as "WxH", or "error: " with the refusal text, so forms
  // and refusals compare as strings.
  auto size = [](const json& v) -> std::string {
    auto r = read_size(v);
    if (!r) return "error: " + r.error().message;
    auto p = r->to_physical(2.0);
    return std::to_string(p.width) + "x" + std::to_string(p.height);
  };
  EXPECT_EQ(size(json::parse(R"({"Physical":{"width":300,"height":200}})")), "300x200");
  // Logical sizes are multiplied by the scale: 150.5 × 2 = 301 and 100 × 2 = 200.
  EXPECT_EQ(size(json::parse(R"({"Logical":{"width":150.5,"height":100}})")), "301x200");
  // A physical size takes whole numbers only.
  EXPECT_EQ(size(json::parse(R"({"Physical":{"width":1.5,"height":2}})")), "error: invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(size(json::parse(R"({"Physical":{"width":1}})")), "error: missing field `height`");
  EXPECT_EQ(size(json::parse(R"({"Huge":{"width":1,"height":1}})")), "error: unknown variant `Huge`, expected `Physical` or `Logical`");
  // A bare number is neither tagged form.
  EXPECT_EQ(size(json(3)), "error: invalid type: integer `3`, expected enum Size");

  // A physical position ignores the scale, negative values included.
  auto position = read_position(json::parse(R"({"Physical":{"x":-20,"y":5}})"));
  ASSERT_TRUE(position);
  EXPECT_EQ(position->to_physical(2.0), (platform::PhysicalPosition{-20, 5}));
  // -10.25 × 2 = -20.5 comes out as -21, and 5 × 2 = 10.
  EXPECT_EQ(read_position(json::parse(R"({"Logical":{"x":-10.25,"y":5}})"))->to_physical(2.0),
            (platform::PhysicalPosition{-21, 10}));

  // Each of the four limits is optional and null reads as absent; at scale 1.5 the logical 100
  // becomes 150 while the physical 700 stays 700.
  auto constraints = read_size_constraints(json::parse(R"({"minWidth":{"Logical":100},"maxHeight":{"Physical":700},"minHeight":null})"));
  ASSERT_TRUE(constraints);
  EXPECT_EQ(constraints->min_width->to_physical(1.5), 150u);
  EXPECT_FALSE(constraints->min_height);
  EXPECT_EQ(constraints->max_height->to_physical(1.5), 700u);
  EXPECT_FALSE(constraints->max_width);

  EXPECT_EQ(read_resize_direction(json("NorthWest")).value(), platform::ResizeDirection::NorthWest);
  // Variant names are matched with their case; a lowercase form is refused with the full list.
  EXPECT_EQ(read_resize_direction(json("northwest")).error().message,
            "unknown variant `northwest`, expected one of `East`, `North`, `NorthEast`, `NorthWest`, `South`, "
            "`SouthEast`, `SouthWest`, `West`");
  // Themes, unlike the names above, are written in lowercase.
  EXPECT_EQ(read_theme(json("dark")).value(), platform::Theme::Dark);
  EXPECT_EQ(read_theme(json("blue")).error().message, "unknown variant `blue`, expected `light` or `dark`");
  EXPECT_EQ(read_user_attention(json::parse(R"({"type":"Informational"})")).value(), platform::UserAttention::Informational);
  EXPECT_EQ(read_user_attention(json::parse(R"({"type":"Loud"})")).error().message,
            "unknown variant `Loud`, expected `Critical` or `Informational`");
  EXPECT_EQ(read_progress_bar(json::parse(R"({"status":"paused","progress":40})"))->progress, 40u);
  EXPECT_TRUE(read_progress_bar(json::parse(R"({"status":"stuck"})")).error().message.starts_with("unknown variant `stuck`"));
  EXPECT_TRUE(read_effects(json::parse(R"({"effects":["mica","blur"],"state":"active","radius":4})")));
  EXPECT_FALSE(read_effects(json::parse(R"({"effects":["sparkle"]})")));

  // Three-digit hex doubles each digit, giving 255; the hex form and a three-element array get
  // alpha 255, and the object form sets all four channels.
  EXPECT_EQ(read_rgba(json("#fff")).value(), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(read_rgba(json::parse("[1,2,3]")).value(), (std::array<uint8_t, 4>{1, 2, 3, 255}));
  EXPECT_EQ(read_rgba(json::parse(R"({"red":1,"green":2,"blue":3,"alpha":4})")).value(), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(read_rgba(json("#ffff")).error().message,
            "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff");
  // A bool matches none of the hex, array or object forms.
  EXPECT_EQ(read_rgba(json(true)).error().message, "data did not match any variant of untagged enum InnerColor");
}

TEST(WindowArguments, CursorNamesAndTitleBarStylesIgnoreCase) {
  // Lookups ignore case; "pointer" gives the default cursor and an empty style name gives Visible.
  EXPECT_EQ(cursor_icon_from_name("HAND"), platform::CursorIcon::Hand);
  EXPECT_EQ(cursor_icon_from_name("NwSeReSiZe"), platform::CursorIcon::NwseResize);
  EXPECT_EQ(cursor_icon_from_name("pointer"), platform::CursorIcon::Default);
  EXPECT_EQ(title_bar_style_from_name("OVERLAY"), TitleBarStyle::Overlay);
  EXPECT_EQ(title_bar_style_from_name("Transparent"), TitleBarStyle::Transparent);
  EXPECT_EQ(title_bar_style_from_name(""), TitleBarStyle::Visible);
}

TEST(WindowPlacement, CenterOnTheWorkAreaTruncatesOddDifferences) {
  // (1920 − 500) / 2 = 710 and (1040 − 400) / 2 = 320; then 100 + 865 / 2 = 532 and 50 + 327 / 2 =
  // 213, odd halves truncated; (1920 − 2001) / 2 truncates to −40.
  EXPECT_EQ(center_on_work_area({500, 400}, {0, 0, 1920, 1040}), (platform::PhysicalPosition{710, 320}));
  EXPECT_EQ(center_on_work_area({500, 401}, {100, 50, 1365, 728}), (platform::PhysicalPosition{532, 213}));
  // A window larger than the work area starts left of and above it.
  EXPECT_EQ(center_on_work_area({2001, 1000}, {0, 0, 1920, 1040}), (platform::PhysicalPosition{-40, 20}));
}

TEST(WindowPlacement, MonitorAtPointCoversTheSecondMonitorAndNothingBeyond) {
  // Rectangles are x, y, width, height: "left" covers x 0 to 1919, "right" x 1920 to 4479 and y 0
  // to 1439.
  const std::vector<platform::MonitorInfo> monitors = {
      {"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
      {"right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2.0},
  };
  EXPECT_EQ(monitor_at_point(monitors, 1919, 500)->name, "left");
  EXPECT_EQ(monitor_at_point(monitors, 1920, 500)->name, "right");
  EXPECT_EQ(monitor_at_point(monitors, 4479, 1439)->name, "right");
  // x 4480 is one past the right monitor, and y 1200 at x 100 is below the left one's 1080 rows.
  EXPECT_FALSE(monitor_at_point(monitors, 4480, 0));
  EXPECT_FALSE(monitor_at_point(monitors, 100, 1200));
}

// A call whose answer, given on a worker thread, is seen by the test's thread.
struct SentCall {
  RecordedCall recorded;
  // Held by shared_ptr so the sink's copy and this member are the same flag.
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);

  // The sink captures the answer slot and the flag by value rather than this object, stores the
  // reply first and then sets the flag with release order, so answered()'s acquire load sees a
  // written answer.
  SentCall(std::string command, json payload) : recorded(std::move(command), std::move(payload)) {
    recorded.invocation.reply = shell::ReplySink([slot = recorded.answer, done = done](shell::CommandReply reply) {
      *slot = std::move(reply);
      done->store(true, std::memory_order_release);
    });
  }
  bool answered() const { return done->load(std::memory_order_acquire); }
};

struct WindowServiceTest : ::testing::Test {
  // The fake app hosts the event, window and webview services; the last two are what the tests
  // call.
  testing::FakeApp fake{{std::make_shared<events::EventService>(), std::make_shared<WindowService>(),
                         std::make_shared<WebviewService>()}};

  void SetUp() override {
    // Services must set up before any call; the loop is marked as running, the frame extents feed
    // centring, and "main" is the page every call comes from.
    ASSERT_TRUE(fake.app->set_up_services());
    fake.platform.loop_.set_running(true);
    fake.platform.frame_extents_ = {4, 4, 30, 4};
    fake.add_webview("main");
  }

  platform::fake::FakeWindow& window(const std::string& label) {
    platform::fake::FakeWindow* found = nullptr;
    // The record's window is taken as the fake platform's FakeWindow so tests can read and set its
    // state directly.
    fake.app->with_window(label, [&](shell::WindowRecord& r) { found = static_cast<platform::fake::FakeWindow*>(r.window.get()); });
    EXPECT_TRUE(found) << label;
    return *found;
  }

  // Sends a command from the page of "main" and, while it runs as a task, turns the main loop
  // until the call is answered.
  RecordedCall call(const std::string& service, std::string command, json payload = json::object()) {
    // The sent call lives on this frame, and the loop is turned until it is answered, so the
    // sink's write is done before the record is returned.
    SentCall sent(std::move(command), std::move(payload));
    send(service, sent);
    turn_loop_until([&] { return sent.answered(); });
    EXPECT_TRUE(sent.answered()) << sent.recorded.invocation.command;
    return sent.recorded;
  }
  void send(const std::string& service, SentCall& sent) {
    // handle_command says whether the service claims the command; the answer itself arrives
    // through the sink.
    auto handler = fake.app->builtin_service(service);
    EXPECT_TRUE(handler->handle_command(fake.app, sent.recorded.invocation)) << sent.recorded.invocation.command;
  }
  template <class Done>
  void turn_loop_until(Done done) {
    // Each turn runs the main-loop work queued so far, then sleeps 100 µs; after 10 s the caller's
    // check reports the missing answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      fake.platform.loop_.drain();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  json window_call(std::string command, json payload = json::object()) {
    // A refusal is wrapped as {"rejected": text} so one EXPECT_EQ compares answers and refusals
    // alike.
    auto r = call("window", std::move(command), std::move(payload));
    return r.ok() ? r.value() : json{{"rejected", r.value()}};
  }
  json webview_call(std::string command, json payload = json::object()) {
    auto r = call("webview", std::move(command), std::move(payload));
    return r.ok() ? r.value() : json{{"rejected", r.value()}};
  }
};

// Builds the same shape as a wrapped refusal.
json rejected(const std::string& text) { return {{"rejected", text}}; }

TEST_F(WindowServiceTest, EveryRowIsFoundByNameAndOthersAreNotClaimed) {
  const auto window_names = WindowService::command_names();
  const auto webview_names = WebviewService::command_names();
  // 73 window and 16 webview commands, the window names ordered by length and then alphabetically.
  EXPECT_EQ(window_names.size(), 73u);
  EXPECT_EQ(webview_names.size(), 16u);
  EXPECT_TRUE(std::ranges::is_sorted(window_names, [](auto a, auto b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }));
  // A name outside the tables, the differently cased "Show" and the empty name are claimed by
  // neither service.
  for (const char* absent : {"set_badge_label", "internal_toggle_devtools", "Show", ""}) {
    RecordedCall recorded(absent, json::object());
    EXPECT_FALSE(fake.app->builtin_service("window")->handle_command(fake.app, recorded.invocation)) << absent;
    EXPECT_FALSE(fake.app->builtin_service("webview")->handle_command(fake.app, recorded.invocation)) << absent;
  }
  // set_badge_count takes an integer and answers null; a string is refused with the expected type.
  EXPECT_EQ(window_call("set_badge_count", {{"value", 3}}), nullptr);
  EXPECT_EQ(window_call("set_badge_count", {{"value", "3"}}),
            rejected("invalid args `value` for command `set_badge_count`: invalid type: string \"3\", expected i64"));
}

TEST_F(WindowServiceTest, IconsTakeTheImageArgument) {
  // A 1 × 1 image of four RGBA bytes is accepted and reaches the window's attributes.
  EXPECT_EQ(window_call("set_icon", {{"value", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}}), nullptr);
  EXPECT_EQ(window("main").attributes.icon->width, 1u);
  EXPECT_EQ(window_call("set_icon", {{"value", true}}),
            rejected("invalid args `value` for command `set_icon`: data did not match any variant of untagged enum JsImage"));
  EXPECT_EQ(window_call("set_overlay_icon", {{"value", nullptr}}), nullptr);
}

TEST_F(WindowServiceTest, AbsentNullOrEmptyLabelMeansTheCallersWindow) {
  fake.add_webview("other");
  window("main").size = {640, 480};
  window("other").size = {10, 10};
  // No label, a null label and an empty one all mean "main", which answers 640 × 480 rather than
  // the 10 × 10 of "other".
  for (const json& payload : {json::object(), json{{"label", nullptr}}, json{{"label", ""}}})
    EXPECT_EQ(window_call("inner_size", payload), (json{{"width", 640}, {"height", 480}})) << payload;
  EXPECT_EQ(window_call("inner_size", {{"label", "other"}}), (json{{"width", 10}, {"height", 10}}));
  EXPECT_EQ(window_call("is_visible", {{"label", "nowhere"}}), rejected("window not found"));
  EXPECT_EQ(webview_call("webview_size", {{"label", "nowhere"}}), rejected("webview not found"));
  // The bad value is refused before the unknown label is looked up.
  EXPECT_EQ(window_call("set_title", {{"label", "nowhere"}, {"value", 5}}),
            rejected("invalid args `value` for command `set_title`: invalid type: integer `5`, expected a string"));
}

TEST_F(WindowServiceTest, FocusOnlyForAVisibleWindowThatIsNotMinimised) {
  auto& w = window("main");
  w.flags[WindowFlag::Visible] = false;
  // Focus is not requested while hidden or minimised, and not again once the window has it.
  window_call("set_focus");
  EXPECT_TRUE(w.actions.empty());
  w.flags[WindowFlag::Visible] = true;
  w.flags[WindowFlag::Minimized] = true;
  window_call("set_focus");
  EXPECT_TRUE(w.actions.empty());
  w.flags[WindowFlag::Minimized] = false;
  window_call("set_focus");
  EXPECT_EQ(w.actions, std::vector<std::string>{"focus"});
  window_call("set_focus");  // it has the focus already
  EXPECT_EQ(w.actions.size(), 1u);
}

TEST_F(WindowServiceTest, InternalToggleNeedsAResizableWindowMaximizeDoesNot) {
  auto& w = window("main");
  w.flags[WindowFlag::Resizable] = false;
  // The internal toggle does nothing on a window that cannot be resized, while toggle_maximize
  // works both ways regardless.
  window_call("internal_toggle_maximize");
  EXPECT_FALSE(w.flag(WindowFlag::Maximized));
  window_call("toggle_maximize");
  EXPECT_TRUE(w.flag(WindowFlag::Maximized));
  window_call("toggle_maximize");
  EXPECT_FALSE(w.flag(WindowFlag::Maximized));
  window_call("maximize");
  EXPECT_TRUE(window_call("is_maximized").get<bool>());
  w.flags[WindowFlag::Resizable] = true;
  // Resizable again, the internal toggle takes the window from maximised back to normal.
  window_call("internal_toggle_maximize");
  EXPECT_FALSE(w.flag(WindowFlag::Maximized));
}

TEST_F(WindowServiceTest, CenterUsesTheWindowsMonitorWorkAreaAndTheOuterFrame) {
  auto& w = window("main");
  w.attributes.decorations = true;
  w.flags[WindowFlag::Decorated] = true;
  w.frame = {4, 4, 30, 4};
  w.size = {500, 400};
  w.monitor = platform::MonitorInfo{"right", {1920, 0, 2560, 1440}, {1920, 40, 2560, 1400}, 1.0};
  // 1920 + 2052 / 2 = 2946 and 40 + 966 / 2 = 523.
  window_call("center");
  // Outer 508 x 434 on the work area (1920, 40, 2560 x 1400).
  EXPECT_EQ(w.position, (platform::PhysicalPosition{1920 + (2560 - 508) / 2, 40 + (1400 - 434) / 2}));
  w.monitor.reset();
  EXPECT_EQ(window_call("center"), rejected("runtime error: failed to get monitor"));
}

TEST_F(WindowServiceTest, MonitorsAreRecordsInTheirOrder) {
  fake.platform.monitors_.push_back({"right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2.0});
  // 2000.9 lies on the added monitor; dump() of a json sorts keys, so this compare ignores member
  // order.
  const auto record = window_call("monitor_from_point", {{"x", 2000.9}, {"y", 10}});
  EXPECT_EQ(record.dump(), R"({"name":"right","position":{"x":1920,"y":0},"scaleFactor":2.0,"size":{"height":1440,"width":2560}})");
  // 1919.99 still falls on the fake platform's own monitor.
  const auto raw = call("window", "monitor_from_point", {{"x", 1919.99}, {"y", 0}});
  // The record's own member order, as the page receives it.
  EXPECT_EQ(std::get<shell::JsonText>((*raw.answer)->body).text,
            R"({"name":"fake","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},"scaleFactor":1.0})");
  // A point on no monitor answers null; the list holds the fake monitor and the added one.
  EXPECT_EQ(window_call("monitor_from_point", {{"x", 9000}, {"y", 0}}), nullptr);
  EXPECT_EQ(window_call("available_monitors").size(), 2u);
}

TEST_F(WindowServiceTest, SetSizeAndPositionTakeBothUnitsAndAnswerPhysicalPixels) {
  auto& w = window("main");
  w.scale = 2.0;
  // At scale 2, logical 300 × 200 becomes 600 × 400, and inner_size answers in physical pixels.
  window_call("set_size", {{"value", {{"Logical", {{"width", 300}, {"height", 200}}}}}});
  EXPECT_EQ(window_call("inner_size"), (json{{"width", 600}, {"height", 400}}));
  // A physical position is kept as given, negative y included.
  window_call("set_position", {{"value", {{"Physical", {{"x", 33}, {"y", -7}}}}}});
  EXPECT_EQ(window_call("outer_position"), (json{{"x", 33}, {"y", -7}}));
  window_call("set_min_size", {{"value", {{"Logical", {{"width", 10}, {"height", 20}}}}}});
  // A logical minimum of 10 × 20 is 20 × 40 physical; null then removes the minimum.
  EXPECT_EQ(w.min_size, (platform::PhysicalSize{20, 40}));
  window_call("set_min_size", {{"value", nullptr}});
  EXPECT_FALSE(w.min_size);
}

// Every road a size or a position takes holds it to what the toolkit can take.
TEST_F(WindowServiceTest, SizesAndPositionsPastTheEndsAreClampedOnEveryRoad) {
  struct Case {
    json options;
    platform::LogicalSize inner;
    std::optional<platform::LogicalSize> min, max;
    std::optional<platform::LogicalPosition> position;
  };
  // Values past the ends become the nearest end and a side below 1 becomes 1: width 1e12 gives
  // 32767, height −4 gives 1. A lone minWidth yields a 32767 × 1 minimum and a lone maxHeight a
  // 32767 × 32767 maximum; an absent size stays 800 × 600 and in-range fractions stay exact.
  const Case created[] = {
      {{{"width", 1e12}, {"height", 300}}, {32767, 300}, {}, {}, {}},
      {{{"width", 1e300}, {"height", -4}}, {32767, 1}, {}, {}, {}},
      {{{"minWidth", 1e9}}, {800, 600}, platform::LogicalSize{32767, 1}, {}, {}},
      {{{"maxHeight", 1e12}}, {800, 600}, {}, platform::LogicalSize{32767, 32767}, {}},
      {{{"x", 1e12}, {"y", -1e300}}, {800, 600}, {}, {}, platform::LogicalPosition{32767, -32768}},
      {{{"width", 640.5}, {"x", -20.25}, {"y", 7}}, {640.5, 600}, {}, {}, platform::LogicalPosition{-20.25, 7}},
  };
  int n = 0;
  for (const auto& c : created) {
    json options = c.options;
    // A fresh label per case, so no creation is refused as a duplicate.
    options["label"] = "bounded" + std::to_string(n++);
    ASSERT_EQ(window_call("create", {{"options", options}}), nullptr) << options;
    // The window just created is the last one the fake platform made.
    const auto& a = fake.platform.windows_.back()->attributes;
    EXPECT_EQ(a.inner_size, c.inner) << options;
    EXPECT_EQ(a.min_inner_size, c.min) << options;
    EXPECT_EQ(a.max_inner_size, c.max) << options;
    EXPECT_EQ(a.position, c.position) << options;
  }

  auto& w = window("main");
  struct Setter {
    const char* command;
    json value;
  };
  // The setters are held to the same ends: 4294967295 and 40000 become 32767, −1e9 becomes 1 and
  // −1e300 becomes −32768.
  const Setter setters[] = {
      {"set_size", {{"Logical", {{"width", 1e12}, {"height", 250}}}}},
      {"set_min_size", {{"Logical", {{"width", 1e9}, {"height", -1e9}}}}},
      {"set_max_size", {{"Physical", {{"width", 4294967295u}, {"height", 40000}}}}},
      {"set_position", {{"Logical", {{"x", 1e12}, {"y", -1e300}}}}},
  };
  for (const auto& s : setters) ASSERT_EQ(window_call(s.command, {{"value", s.value}}), nullptr) << s.command;
  EXPECT_EQ(w.size, (platform::PhysicalSize{32767, 250}));
  EXPECT_EQ(w.min_size, (platform::PhysicalSize{32767, 1}));
  EXPECT_EQ(w.max_size, (platform::PhysicalSize{32767, 32767}));
  EXPECT_EQ(w.position, (platform::PhysicalPosition{32767, -32768}));
}

// The checks of the creation road in their order; a refused request leaves nothing behind.
TEST_F(WindowServiceTest, CreationChecksInOrderLeaveNothingBehind) {
  const size_t windows_before = fake.platform.windows_.size();
  auto create = [&](json options) { return webview_call("create_webview_window", {{"options", options}}); };
  const std::string label_rule =
      "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
  // Options without a label collide with "main", so the duplicate check comes first; the label
  // rule, the url's type, a data url, min against max and the parent follow, each case passing
  // every earlier check.
  EXPECT_EQ(create(json::object()), rejected("a webview with label `main` already exists"));
  EXPECT_EQ(create({{"label", "with space"}}), rejected(label_rule));
  EXPECT_EQ(create({{"label", "x"}, {"url", 5}}),
            rejected("invalid args `options` for command `create_webview_window`: data did not match any variant of "
                     "untagged enum WebviewUrlDeserializer"));
  EXPECT_EQ(create({{"label", "x"}, {"url", "data:text/html,<p>hi</p>"}}),
            rejected("invalid window url: data URLs are not supported without the `webview-data-url` feature."));
  EXPECT_EQ(create({{"label", "x"}, {"minWidth", 500}, {"maxWidth", 400}}),
            rejected("invalid args `options` for command `create_webview_window`: the minimum size is larger than the "
                     "maximum size"));
  EXPECT_EQ(create({{"label", "x"}, {"parent", "nobody"}}), rejected("window not found"));
  // A window without a web view holds only the window label.
  EXPECT_EQ(window_call("create", {{"options", {{"label", "bare"}}}}), nullptr);
  // A window without a web view still holds its label, and both creation roads refuse it.
  EXPECT_EQ(create({{"label", "bare"}}), rejected("a window with label `bare` already exists"));
  EXPECT_EQ(window_call("create", {{"options", {{"label", "bare"}}}}), rejected("a window with label `bare` already exists"));
  // Of all the requests, only "bare" made a window.
  EXPECT_EQ(fake.platform.windows_.size(), windows_before + 1);

  // The engine refusing the web view takes the window with it.
  fake.platform.fail_webview_creation_ = true;
  // When the engine refuses the web view, the window made for it is removed too.
  EXPECT_EQ(create({{"label", "engineless"}}), rejected("runtime error: failed to create webview: the engine refused"));
  EXPECT_FALSE(fake.app->has_window("engineless"));
  fake.platform.fail_webview_creation_ = false;

  // Letters of any script and ":" are allowed; the app path "index.html" resolves to the root
  // address, with an 800 × 600 window when no size is given.
  EXPECT_EQ(create({{"label", "设置:2"}, {"url", "index.html"}}), nullptr);
  auto labels = window_call("get_all_windows").get<std::vector<std::string>>();
  std::ranges::sort(labels);
  EXPECT_EQ(labels, (std::vector<std::string>{"bare", "main", "设置:2"}));
  auto& made = window("设置:2");
  EXPECT_EQ(made.size, (platform::PhysicalSize{800, 600}));
  EXPECT_EQ(fake.platform.webviews_.back()->url(), "weft://localhost/");
  // The address the app prepared for the web view is the same resolved one.
  EXPECT_EQ(fake.app->webview_prepared_url(fake.platform.webviews_.back()->id()), "weft://localhost/");
}

TEST_F(WindowServiceTest, TheProgramsOwnPagesArePaintedInSoftwareOthersAccelerated) {
  // A page of the program's own is painted in software and marked as its own page; the https
  // address below is hardware accelerated and not.
  EXPECT_EQ(webview_call("create_webview_window", {{"options", {{"label", "local"}, {"url", "index.html"}}}}), nullptr);
  EXPECT_FALSE(fake.platform.webviews_.back()->attributes.hardware_acceleration);
  EXPECT_TRUE(fake.platform.webviews_.back()->attributes.own_page);
  EXPECT_EQ(webview_call("create_webview_window",
                         {{"options", {{"label", "course"}, {"url", "https://course.localhost:8443/app/index.html"}}}}),
            nullptr);
  EXPECT_TRUE(fake.platform.webviews_.back()->attributes.hardware_acceleration);
  EXPECT_FALSE(fake.platform.webviews_.back()->attributes.own_page);
}

TEST_F(WindowServiceTest, WebviewsAddedToAWindowAreListedMovedAndClosed) {
  // Adding a web view needs an existing window, and its label must be free.
  EXPECT_EQ(webview_call("create_webview", {{"windowLabel", "nowhere"}, {"label", "side"}, {"options", json::object()}}),
            rejected("window not found"));
  EXPECT_EQ(webview_call("create_webview",
                         {{"windowLabel", "main"}, {"label", "side"}, {"options", {{"x", 10}, {"y", 20}, {"width", 100}, {"height", 50}}}}),
            nullptr);
  EXPECT_EQ(webview_call("create_webview", {{"windowLabel", "main"}, {"label", "side"}, {"options", json::object()}}),
            rejected("a webview with label `side` already exists"));
  // The position and size given in the options are answered back.
  EXPECT_EQ(webview_call("webview_position", {{"label", "side"}}), (json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(webview_call("webview_size", {{"label", "side"}}), (json{{"width", 100}, {"height", 50}}));

  fake.add_webview("other");
  EXPECT_EQ(webview_call("reparent", {{"label", "side"}, {"window", "nowhere"}}), nullptr);
  EXPECT_EQ(webview_call("reparent", {{"label", "side"}, {"window", "other"}}), nullptr);
  auto listed = webview_call("get_all_webviews");
  // After reparenting, "side" is listed under "other".
  EXPECT_TRUE(std::ranges::find(listed, json{{"windowLabel", "other"}, {"label", "side"}}) != listed.end()) << listed;

  // Closing removes the web view, and later calls on it are refused.
  EXPECT_EQ(webview_call("webview_close", {{"label", "side"}}), nullptr);
  EXPECT_FALSE(fake.app->has_webview("side"));
  EXPECT_EQ(webview_call("set_webview_zoom", {{"label", "side"}, {"value", 2}}), rejected("webview not found"));
}

// A command waiting for the main thread when the loop is closed, and one sent afterwards, are
// refused instead of waiting for a loop that no longer turns.
TEST_F(WindowServiceTest, AClosedLoopRefusesWaitingAndLaterCalls) {
  const json closed = rejected("runtime error: the event loop has been closed");
  // Sent without turning the loop, so the task stays waiting for the main thread.
  SentCall waiting("is_visible", json::object());
  send("window", waiting);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the task is waiting for the loop
  EXPECT_FALSE(waiting.answered());
  fake.app->tasks().close_event_loop();  // the loop turns no more: nothing drains it from here on
  // Polls up to 10000 × 1 ms; no drain runs, so the waiting call is answered only through the
  // closing.
  for (int i = 0; i < 10000 && !waiting.answered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(waiting.answered());
  EXPECT_FALSE(waiting.recorded.ok());
  EXPECT_EQ(rejected(waiting.recorded.value()), closed);
  // Calls sent after closing are refused at once, and the refused creation leaves no window.
  EXPECT_EQ(window_call("is_visible"), closed);
  EXPECT_EQ(webview_call("create_webview_window", {{"options", {{"label", "late"}}}}), closed);
  EXPECT_FALSE(fake.app->has_window("late"));
}

}  // namespace
}  // namespace weft::window
