// The "resources" service: the lookup order of `close` and when a resource is released.

#include "menu_tray/resources_service.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/caller_resources.hpp"

namespace weft::menu_tray {
namespace {

using nlohmann::json;
using weft::testing::FakeApp;
using weft::testing::RecordedCall;

// Counts its own destruction in the referenced counter. The counter must outlive every Tracked
// that refers to it.
struct Tracked final : shell::Resource {
  explicit Tracked(int& released) : released(released) {}
  ~Tracked() override { ++released; }
  int& released;
};

struct ResourcesTest : ::testing::Test {
  // Counts releases of resources that a test leaves in the tables: declared first, so that it
  // outlives the tables, which release what they still hold when the fixture goes.
  int released = 0;
  std::shared_ptr<ResourcesService> service = std::make_shared<ResourcesService>();
  FakeApp fake{{service}};
  // The resource tables that the main and other pages see, taken in SetUp.
  shell::CallerResources main, other;

  void SetUp() override {
    fake.add_webview("main");
    fake.add_webview("other");
    // A placeholder close invocation from each page is used only to look up that page's tables.
    // The result is dereferenced, so the lookup must succeed for a label added just above.
    main = *shell::caller_resources(*fake.app, RecordedCall("close", {}, "main").invocation);
    other = *shell::caller_resources(*fake.app, RecordedCall("close", {}, "other").invocation);
  }

  // Sends close as if it came from the named webview, so lookups start at that page's own table.
  RecordedCall close(json rid, const std::string& webview = "main") {
    RecordedCall recorded("close", {{"rid", rid}}, webview);
    EXPECT_TRUE(service->handle_command(fake.app, recorded.invocation));
    EXPECT_TRUE(recorded.answered());
    return recorded;
  }
};

TEST_F(ResourcesTest, LooksInTheWebViewThenItsWindowThenTheApplication) {
  // This counter shadows the fixture's. Every resource added in this test is closed before the
  // test ends, so none is released after this counter is gone.
  int released = 0;
  const uint32_t in_webview = main.webview->add(std::make_shared<Tracked>(released));
  const uint32_t in_window = main.window->add(std::make_shared<Tracked>(released));
  const uint32_t in_app = fake.app->app_resources().add(std::make_shared<Tracked>(released));

  // The same close from the main page finds an id in the webview's table, in the window's table
  // and in the application's table.
  for (uint32_t rid : {in_webview, in_window, in_app}) {
    auto answer = close(rid);
    EXPECT_TRUE(answer.ok()) << answer.value();
    EXPECT_EQ(answer.value(), json(nullptr));
  }
  EXPECT_EQ(released, 3);
  // Closing removes the id from whichever table held it, not only from the first table searched.
  EXPECT_FALSE(main.webview->get(in_webview) || main.window->get(in_window) || fake.app->app_resources().get(in_app));

  // An id closed already is refused.
  EXPECT_EQ(close(in_webview).value(), "The resource id " + std::to_string(in_webview) + " is invalid.");
}

TEST_F(ResourcesTest, AnotherPagesIdsAreNotReachableButTheApplicationsAre) {
  const uint32_t theirs = other.webview->add(std::make_shared<Tracked>(released));
  const uint32_t store = fake.app->app_resources().add(std::make_shared<Tracked>(released));
  // The main page's lookup never reaches the other page's webview table, so that id stays held.
  EXPECT_EQ(close(theirs).value(), "The resource id " + std::to_string(theirs) + " is invalid.");
  EXPECT_TRUE(other.webview->get(theirs));
  // The application's table is reachable from every page.
  EXPECT_TRUE(close(store, "other").ok());
  // theirs is still held by the other page's table. It is released into the fixture's counter only
  // when the fixture's tables go.
  EXPECT_EQ(released, 1);
}

TEST_F(ResourcesTest, AResourceHeldElsewhereOutlivesItsId) {
  int released = 0;
  auto held = std::make_shared<Tracked>(released);
  // Two ids for one object: each table entry is a separate holder of the same resource.
  const uint32_t first = main.webview->add(held);
  const uint32_t second = main.webview->add(held);
  EXPECT_NE(first, second);
  EXPECT_TRUE(close(first).ok());
  EXPECT_TRUE(main.webview->get(second));
  held.reset();
  // The local pointer is gone, but the entry under second still holds the object, so nothing is
  // released yet.
  EXPECT_EQ(released, 0);
  EXPECT_TRUE(close(second).ok());
  EXPECT_EQ(released, 1);
}

TEST_F(ResourcesTest, ArgumentErrors) {
  // A rid that is not an unsigned 32-bit number fails the argument parse before any lookup.
  EXPECT_EQ(close("x").value(), "invalid args `rid` for command `close`: invalid type: string \"x\", expected u32");
}

}  // namespace
}  // namespace weft::menu_tray
