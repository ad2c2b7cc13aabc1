// The "menu" and "tray" services on the fake platform, with menus and tray icons recorded.

#include "menu_tray/menu_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/channel_service.hpp"
#include "bridge/reply_scripts.hpp"
#include "fake_app.hpp"
#include "menu_tray/resources_service.hpp"
#include "menu_tray/tray_service.hpp"

namespace weft::menu_tray {
namespace {

using nlohmann::json;
using weft::testing::FakeApp;
using weft::testing::RecordedCall;

// Records calls instead of showing anything. popup keeps a copy of the last menu and position, so
// tests can find its children and call their activated callbacks. set_menu_bar keeps one entry per
// window.
struct FakeMenus final : platform::Menus {
  std::optional<platform::MenuNode> popped;
  std::optional<platform::LogicalPosition> popped_at;
  // Keyed by window address, so its size counts the distinct windows that ever received a menu bar
  // call. A later call for the same window overwrites that window's entry.
  std::map<platform::NativeWindow*, std::optional<platform::MenuNode>> bars;
  void popup(platform::NativeWindow&, const platform::MenuNode& menu, std::optional<platform::LogicalPosition> at) override {
    popped = menu;
    popped_at = at;
  }
  void set_menu_bar(platform::NativeWindow& window, const platform::MenuNode* menu) override {
    // A null menu is stored as nullopt rather than erasing the key, so a cleared bar still counts
    // in bars.size(). A non-null menu is copied, so the entry shows the menu as it was at the time
    // of the call.
    bars[&window] = menu ? std::optional(*menu) : std::nullopt;
  }
};

// Each setter writes straight into spec, so a test reads the icon's current state from spec alone.
// spec starts as the TrayIconSpec given at creation.
struct FakeTrayIcon final : platform::NativeTrayIcon {
  platform::TrayIconSpec spec;
  platform::TrayCallbacks callbacks;
  // Points at the owning FakeTrays' counter. The constructor adds one and the destructor takes one
  // away, so the counter equals the number of icons not yet destroyed. The counter must outlive
  // every icon.
  int* alive;
  FakeTrayIcon(platform::TrayIconSpec s, platform::TrayCallbacks c, int* alive)
      : spec(std::move(s)), callbacks(std::move(c)), alive(alive) {
    ++*alive;
  }
  ~FakeTrayIcon() override { --*alive; }
  void set_icon(std::optional<platform::OwnedImage> icon) override { spec.icon = std::move(icon); }
  void set_menu(std::optional<platform::MenuNode> menu) override { spec.menu = std::move(menu); }
  void set_tooltip(std::optional<std::string> tooltip) override { spec.tooltip = std::move(tooltip); }
  void set_title(std::optional<std::string> title) override { spec.title = std::move(title); }
  void set_visible(bool visible) override { spec.visible = visible; }
  void set_menu_on_left_click(bool on_left) override { spec.menu_on_left_click = on_left; }
};

struct FakeTrays final : platform::Trays {
  int alive = 0;
  // The most recently created icon, not owned. Ownership goes to the caller of create_tray_icon,
  // so this pointer is usable only while trays->alive shows that icon still exists.
  FakeTrayIcon* last = nullptr;
  weft::Result<std::unique_ptr<platform::NativeTrayIcon>> create_tray_icon(platform::TrayIconSpec spec,
                                                                             platform::TrayCallbacks callbacks) override {
    auto icon = std::make_unique<FakeTrayIcon>(std::move(spec), std::move(callbacks), &alive);
    last = icon.get();
    // Creation never fails here; every call hands back a new icon and moves last to it.
    return std::unique_ptr<platform::NativeTrayIcon>(std::move(icon));
  }
};

// Builds a handler string, for example channel(15) gives "__CHANNEL__:15". A delivery to that
// handler shows up as a script made by delivery(15, ...).
std::string channel(uint32_t id) { return "__CHANNEL__:" + std::to_string(id); }

struct MenuTrayTest : ::testing::Test {
  // The menu and tray services share this hub. The tray's new and set_menu commands accept menu
  // rids that the menu service made.
  std::shared_ptr<MenuHub> hub = std::make_shared<MenuHub>();
  std::shared_ptr<FakeMenus> menus = std::make_shared<FakeMenus>();
  std::shared_ptr<FakeTrays> trays = std::make_shared<FakeTrays>();
  std::shared_ptr<MenuService> menu = std::make_shared<MenuService>(hub, menus);
  std::shared_ptr<TrayService> tray = std::make_shared<TrayService>(hub, trays);
  std::shared_ptr<ResourcesService> resources = std::make_shared<ResourcesService>();
  // The fake application hosts the four services. The ChannelService is among them, next to the
  // menu, tray and resources services.
  FakeApp fake{{menu, tray, resources, std::make_shared<bridge::ChannelService>()}};
  platform::fake::FakeWebView* view = nullptr;

  // view is the page whose scripts scripts() reads. Every command in these tests runs as if it
  // came from this webview.
  void SetUp() override {
    view = &fake.add_webview("main");
    ASSERT_TRUE(menu->setup(fake.app));
    ASSERT_TRUE(tray->setup(fake.app));
  }

  // Fails the test if the service does not claim the command. It drains the fake loop before
  // checking for an answer, so replies that were posted to the loop are counted as well as those
  // given inline.
  RecordedCall call(shell::Service& service, const std::string& command, json payload) {
    RecordedCall recorded(command, std::move(payload));
    EXPECT_TRUE(service.handle_command(fake.app, recorded.invocation)) << command;
    fake.platform.loop_.drain();
    EXPECT_TRUE(recorded.answered()) << command;
    return recorded;
  }
  // Returns the answer's value, and puts its dump in the failure message when the answer is an
  // error.
  json ok(shell::Service& service, const std::string& command, json payload) {
    auto answer = call(service, command, std::move(payload));
    EXPECT_TRUE(answer.ok()) << command << ": " << answer.value().dump();
    return answer.value();
  }
  // An error given as a JSON string comes back as plain text, so tests can compare it with literal
  // messages. Any other error value comes back dumped.
  std::string refused(shell::Service& service, const std::string& command, json payload) {
    auto answer = call(service, command, std::move(payload));
    EXPECT_FALSE(answer.ok()) << command;
    return answer.value().is_string() ? answer.value().get<std::string>() : answer.value().dump();
  }
  // Tests call this with the result thrown away to empty what earlier steps sent. Later checks
  // expect only new scripts, so each call returns just the scripts run since the last call.
  std::vector<std::string> scripts() { return fake.scripts(*view); }
  static std::string delivery(uint32_t channel_id, const std::string& id, uint32_t index = 0) {
    // The item id is JSON-encoded before it is sent. For example, delivery(15, "quit") is the
    // script that carries the text "\"quit\"" on channel 15 at index 0.
    return bridge::channel_message_script(channel_id, shell::JsonText{json(id).dump()}, index);
  }

  // The controller's five-entry menu: channels 11 to 15 for the entries, 10 for the menu.
  json five_entry_menu() {
    json items = json::array();
    const char* ids[] = {"main", "set", "help", "restart", "quit"};
    for (int i = 0; i < 5; ++i)
      items.push_back({{"id", ids[i]}, {"text", std::string("entry ") + ids[i]}, {"handler", channel(11 + i)}});
    // new answers a two-element array. Callers use element 0 as the menu's resource id and element
    // 1 as its id.
    return ok(*menu, "new", {{"kind", "Menu"}, {"options", {{"items", items}}}, {"handler", channel(10)}});
  }
};

// Searches only the top level and returns the first child with that label, or nullptr. Callers
// dereference the result without checking it, so a missing label crashes the test rather than
// failing it.
const platform::MenuNode* child_with_label(const platform::MenuNode& menu, const std::string& label) {
  for (const auto& child : menu.children)
    if (child.label == label) return &child;
  return nullptr;
}

TEST_F(MenuTrayTest, TheControllersSequenceShowsOneIconWhoseEntriesDeliverToTheirOwnChannels) {
  json made = five_entry_menu();
  ASSERT_TRUE(made.is_array() && made.size() == 2);
  // The first element of new's answer is the rid that later commands use to name this menu.
  const uint32_t menu_rid = made[0];
  // The rgba array holds 16 values for a 2 by 2 picture: 2 × 2 pixels × 4 channels.
  auto icon = ok(*tray, "new",
                 {{"options", {{"tooltip", "Tapwren"}, {"icon", {{"rgba", std::vector<int>(4 * 4, 7)}, {"width", 2}, {"height", 2}}},
                               {"menuOnLeftClick", true}, {"showMenuOnLeftClick", true}}},
                  {"handler", channel(20)}});
  ASSERT_TRUE(icon.is_array() && icon.size() == 2);
  EXPECT_EQ(ok(*tray, "set_menu", {{"rid", icon[0]}, {"menu", {menu_rid, "Menu"}}}), json(nullptr));

  // Exactly one native icon exists, so trays->last is the icon made above.
  ASSERT_EQ(trays->alive, 1);
  const auto& spec = trays->last->spec;
  EXPECT_EQ(spec.tooltip, "Tapwren");
  EXPECT_TRUE(spec.menu_on_left_click);
  ASSERT_TRUE(spec.icon);
  EXPECT_EQ(spec.icon->width, 2u);
  ASSERT_TRUE(spec.menu);
  std::vector<std::string> labels;
  for (const auto& child : spec.menu->children) labels.push_back(child.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"entry main", "entry set", "entry help", "entry restart", "entry quit"}));
  // Empties the script queue, so the next check sees only what the activation sends.
  scripts();

  // "entry quit" is the fifth entry, so its handler is channel(11 + 4) = 15. The item's id "quit"
  // is what is delivered there.
  child_with_label(*spec.menu, "entry quit")->activated();
  EXPECT_EQ(scripts(), std::vector<std::string>{delivery(15, "quit")});

  // A click on the icon: the pressed and released halves, through the icon's channel.
  trays->last->callbacks.clicked({platform::MouseButton::Left, {30, 40}});
  auto sent = scripts();
  ASSERT_EQ(sent.size(), 2u);
  // The event carries the click position twice: as a logical point in floating-point form and as a
  // zero-sized physical rect at the same coordinates.
  EXPECT_NE(sent[0].find(R"({"type":"Click","id":"1","position":{"x":30.0,"y":40.0},)"
                         R"("rect":{"position":{"Physical":{"x":30,"y":40}},"size":{"Physical":{"width":0,"height":0}}},)"
                         R"("button":"Left","buttonState":"Down"})"),
            std::string::npos)
      << sent[0];
  EXPECT_NE(sent[1].find(R"("buttonState":"Up")"), std::string::npos);
}

TEST_F(MenuTrayTest, TheLaterOfTwoItemsWithOneIdReceives) {
  json made = ok(*menu, "new", {{"kind", "Menu"}, {"options", {{"items", {{{"id", "same"}, {"text", "first"}, {"handler", channel(1)}},
                                                                           {{"id", "same"}, {"text", "second"}, {"handler", channel(2)}},
                                                                           {{"text", "silent"}}}}}}});
  ok(*menu, "popup", {{"rid", made[0]}, {"kind", "Menu"}});
  ASSERT_TRUE(menus->popped);
  scripts();
  // The label "first" finds the earlier item, yet the delivery goes to channel 2, the handler of
  // the later item with the same id.
  child_with_label(*menus->popped, "first")->activated();
  EXPECT_EQ(scripts(), std::vector<std::string>{delivery(2, "same")});
  // An item made without a channel can be chosen; nothing reaches any page.
  child_with_label(*menus->popped, "silent")->activated();
  EXPECT_TRUE(scripts().empty());
}

TEST_F(MenuTrayTest, TrayMenusMustBeMenusOrSubmenus) {
  const uint32_t menu_rid = five_entry_menu()[0];
  auto icon = ok(*tray, "new", {{"options", json::object()}, {"handler", channel(3)}});
  // A Menu rid offered under the kind Check is refused for its kind before any lookup happens.
  EXPECT_EQ(refused(*tray, "set_menu", {{"rid", icon[0]}, {"menu", {menu_rid, "Check"}}}), "unexpected menu item kind");
  // The kind Submenu is allowed for a tray menu, but the lookup is by kind, and this rid names a
  // Menu. The rid is therefore reported as invalid.
  EXPECT_EQ(refused(*tray, "set_menu", {{"rid", icon[0]}, {"menu", {menu_rid, "Submenu"}}}),
            "The resource id " + std::to_string(menu_rid) + " is invalid.");
  // new applies the same kind rule as set_menu when its options carry a menu.
  EXPECT_EQ(refused(*tray, "new", {{"options", {{"menu", {menu_rid, "MenuItem"}}}}, {"handler", channel(3)}}),
            "unexpected menu item kind");
  // rid 1 names no tray icon here. The icon lookup fails first, even though a null menu is given.
  EXPECT_EQ(refused(*tray, "set_menu", {{"rid", 1}, {"menu", nullptr}}), "The resource id 1 is invalid.");
}

TEST_F(MenuTrayTest, AnIconLeavesWhenTheListAndEveryHandleHaveLetGo) {
  auto icon = ok(*tray, "new", {{"options", {{"id", "tray"}}}, {"handler", channel(3)}});
  // The id given in the options comes back as the second element of the answer.
  EXPECT_EQ(icon[1], "tray");
  // Each get_by_id hands out a new rid for the same icon, so second differs from icon[0] while
  // naming the same native icon.
  const json second = ok(*tray, "get_by_id", {{"id", "tray"}});
  ASSERT_TRUE(second.is_number());
  EXPECT_NE(second, icon[0]);
  EXPECT_EQ(ok(*tray, "get_by_id", {{"id", "other"}}), json(nullptr));

  // After remove_by_id, the id no longer finds the icon. The native icon stays alive because both
  // rids still hold it.
  EXPECT_EQ(ok(*tray, "remove_by_id", {{"id", "tray"}}), json(nullptr));
  EXPECT_EQ(ok(*tray, "get_by_id", {{"id", "tray"}}), json(nullptr));
  EXPECT_EQ(trays->alive, 1);
  ok(*resources, "close", {{"rid", icon[0]}});
  // The icon is released only when the last holder lets go. Closing one of two rids leaves it
  // alive.
  EXPECT_EQ(trays->alive, 1);
  ok(*resources, "close", {{"rid", second}});
  EXPECT_EQ(trays->alive, 0);
}

TEST_F(MenuTrayTest, SettersReachTheIcon) {
  auto icon = ok(*tray, "new", {{"options", {{"tooltip", "t"}, {"title", "T"}, {"showMenuOnLeftClick", false}}},
                                {"handler", channel(3)}});
  const json rid = icon[0];
  auto& spec = trays->last->spec;
  EXPECT_FALSE(spec.menu_on_left_click);
  ok(*tray, "set_visible", {{"rid", rid}, {"visible", false}});
  // A null tooltip clears the tooltip rather than leaving the old one in place.
  ok(*tray, "set_tooltip", {{"rid", rid}, {"tooltip", nullptr}});
  ok(*tray, "set_title", {{"rid", rid}, {"title", "New"}});
  ok(*tray, "set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", true}});
  ok(*tray, "set_icon", {{"rid", rid}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}});
  EXPECT_FALSE(spec.visible);
  EXPECT_EQ(spec.tooltip, std::nullopt);
  EXPECT_EQ(spec.title, "New");
  EXPECT_TRUE(spec.menu_on_left_click);
  ASSERT_TRUE(spec.icon);
  EXPECT_EQ(spec.icon->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
  // A null icon removes the picture from the native icon.
  ok(*tray, "set_icon", {{"rid", rid}, {"icon", nullptr}});
  EXPECT_FALSE(spec.icon);
  // true matches no form of the icon argument, so the argument parse refuses it.
  EXPECT_EQ(refused(*tray, "set_icon", {{"rid", rid}, {"icon", true}}),
            "invalid args `icon` for command `set_icon`: data did not match any variant of untagged enum JsImage");
  // A number is taken as the rid of an image resource. 12345 names none here, so the resource
  // lookup refuses it.
  EXPECT_EQ(refused(*tray, "set_icon", {{"rid", rid}, {"icon", 12345}}), "The resource id 12345 is invalid.");
  // These two setters are accepted on this platform and answer null.
  EXPECT_EQ(ok(*tray, "set_temp_dir_path", {{"rid", rid}, {"path", "/tmp"}}), json(nullptr));
  EXPECT_EQ(ok(*tray, "set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}), json(nullptr));
}

TEST_F(MenuTrayTest, AnAttachedMenuOutlivesItsIdAndFollowsChanges) {
  json made = five_entry_menu();
  auto icon = ok(*tray, "new", {{"options", {{"menu", {made[0], "Menu"}}}}, {"handler", channel(3)}});
  const json items = ok(*menu, "items", {{"rid", made[0]}, {"kind", "Menu"}});
  // Closing the menu's rid does not detach the menu, because the icon keeps its own hold on it.
  ok(*resources, "close", {{"rid", made[0]}});
  // Item rids from items still reach the same items after the menu's rid is gone, and the edits
  // show in the icon's spec.menu.
  ok(*menu, "set_text", {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"text", "Show"}});
  ok(*menu, "set_enabled", {{"rid", items[1][0]}, {"kind", "MenuItem"}, {"enabled", false}});
  ASSERT_TRUE(trays->last->spec.menu);
  EXPECT_EQ(trays->last->spec.menu->children.at(0).label, "Show");
  EXPECT_FALSE(trays->last->spec.menu->children.at(1).enabled);
  // At exit every icon leaves.
  fake.app->clean_up();
  EXPECT_EQ(trays->alive, 0);
}

TEST_F(MenuTrayTest, ItemDescriptionsAreTriedInOrder) {
  const json check = ok(*menu, "new", {{"kind", "Check"}, {"options", {{"text", "c"}, {"checked", true}}}});
  const json submenu = ok(*menu, "new", {{"kind", "Submenu"}, {"options", {{"text", "sub"}}}});
  const json made = ok(*menu, "new", {{"kind", "Menu"}});
  // Each form goes to a different item kind: a [rid, kind] pair reuses an existing item, "item"
  // makes a Predefined item, text with checked makes a Check, text with icon makes an Icon, text
  // with items makes a Submenu, and text alone (here with an accelerator) makes a MenuItem.
  json items = json::array({
      {check[0], "Check"},
      {{"item", "Copy"}},
      {{"item", {{"About", {{"name", "Keyloft"}}}}}},
      {{"text", "ticks"}, {"checked", false}},
      {{"text", "pictured"}, {"icon", "Add"}},
      {{"text", "nested"}, {"items", {{{"text", "inner"}, {"id", "inner"}}}}},
      {{"text", "plain"}, {"accelerator", "Ctrl+P"}},
  });
  ok(*menu, "append", {{"rid", made[0]}, {"kind", "Menu"}, {"items", items}});
  // prepend puts the submenu at position 0, ahead of everything that was appended.
  ok(*menu, "prepend", {{"rid", made[0]}, {"kind", "Menu"}, {"items", {{submenu[0], "Submenu"}}}});
  const json listed = ok(*menu, "items", {{"rid", made[0]}, {"kind", "Menu"}});
  std::vector<std::string> kinds;
  // Element 2 of each listed entry is its kind. Element 0 is a fresh rid, and element 1 is the
  // item's id.
  for (const auto& entry : listed) kinds.push_back(entry[2]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Submenu", "Check", "Predefined", "Predefined", "Check", "Icon", "Submenu",
                                             "MenuItem"}));
  // The existing check item is listed under the same id it was created with.
  EXPECT_EQ(listed[1][1], check[1]);
  // The About item's text includes the given name, prefixed with "&".
  EXPECT_EQ(ok(*menu, "text", {{"rid", listed[3][0]}, {"kind", "Predefined"}}), "&About Keyloft");
  // The check item was created with checked set to true, and appending it keeps that state.
  EXPECT_EQ(ok(*menu, "is_checked", {{"rid", listed[1][0]}}), true);

  // Listing again hands out new ids for the same items.
  const json again = ok(*menu, "items", {{"rid", made[0]}, {"kind", "Menu"}});
  EXPECT_NE(again[0][0], listed[0][0]);
  // The new rids name the same items, so the ids match.
  EXPECT_EQ(again[0][1], listed[0][1]);
  // get also finds items nested below the top level, such as "inner" inside the "nested" submenu.
  // An id that matches nothing answers null.
  const json inner = ok(*menu, "get", {{"rid", made[0]}, {"kind", "Menu"}, {"id", "inner"}});
  EXPECT_EQ(inner[1], "inner");
  EXPECT_EQ(ok(*menu, "get", {{"rid", made[0]}, {"kind", "Menu"}, {"id", "nothing"}}), json(nullptr));

  // A misspelt key, a non-string text, an array that is not a [rid, kind] pair, a bare string and
  // an unknown predefined item all fail with the same parse message.
  for (const json& bad : {json{{"txt", "x"}}, json{{"text", 5}}, json::array({1}), json("Copy"), json{{"item", "Bogus"}}})
    EXPECT_EQ(refused(*menu, "append", {{"rid", made[0]}, {"kind", "Menu"}, {"items", {bad}}}),
              "invalid args `items` for command `append`: data did not match any variant of untagged enum MenuItemPayloadKind")
        << bad.dump();
  EXPECT_EQ(refused(*menu, "new", {{"kind", "Icon"}, {"options", {{"text", "i"}, {"icon", true}}}}),
            "invalid args `options` for command `new`: data did not match any variant of untagged enum Icon");
  EXPECT_EQ(refused(*menu, "new", {{"kind", "Thing"}}),
            "invalid args `kind` for command `new`: unknown variant `Thing`, expected one of `Menu`, `MenuItem`, "
            "`Predefined`, `Submenu`, `Check`, `Icon`");
  // A menu does not go inside itself.
  EXPECT_EQ(refused(*menu, "append", {{"rid", submenu[0]}, {"kind", "Submenu"}, {"items", {{made[0], "Menu"}}}}),
            "menu error: a menu cannot be put inside itself");
}

TEST_F(MenuTrayTest, ItemsAndTheirProperties) {
  const json made = five_entry_menu();
  const json items = ok(*menu, "items", {{"rid", made[0]}, {"kind", "Menu"}});
  const json first = items[0];
  // The rid names a MenuItem. Asking for it as a Check fails the kind-specific lookup, so the rid
  // is reported as invalid.
  EXPECT_EQ(refused(*menu, "text", {{"rid", first[0]}, {"kind", "Check"}}),
            "The resource id " + first[0].dump() + " is invalid.");
  EXPECT_EQ(ok(*menu, "text", {{"rid", first[0]}, {"kind", "MenuItem"}}), "entry main");
  EXPECT_EQ(ok(*menu, "is_enabled", {{"rid", first[0]}, {"kind", "MenuItem"}}), true);
  // "Ctrl+" ends in an empty token, and the accelerator parser's message is passed through after
  // "menu error: ".
  EXPECT_EQ(refused(*menu, "set_accelerator", {{"rid", first[0]}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+"}}),
            "menu error: Found empty token while parsing accelerator: Ctrl+");
  ok(*menu, "set_accelerator", {{"rid", first[0]}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+M"}});
  ok(*menu, "popup", {{"rid", made[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 5}, {"y", 6}}}}}});
  ASSERT_TRUE(menus->popped && menus->popped_at);
  EXPECT_EQ(*menus->popped_at, (platform::LogicalPosition{5, 6}));
  // "Ctrl+M" is stored as the control modifier plus the key in lower case, "m".
  EXPECT_EQ(menus->popped->children.at(0).accelerator, (platform::MenuAccelerator{.control = true, .key = "m"}));
  // A window label that names no window is refused before any popup happens.
  EXPECT_EQ(refused(*menu, "popup", {{"rid", made[0]}, {"kind", "Menu"}, {"window", "nowhere"}}), "window not found");

  // Removing.
  const json loose = ok(*menu, "new", {{"kind", "MenuItem"}, {"options", {{"text", "loose"}}}});
  // An item that is not a direct child of the menu cannot be removed from it.
  EXPECT_EQ(refused(*menu, "remove", {{"rid", made[0]}, {"kind", "Menu"}, {"item", {loose[0], "MenuItem"}}}),
            "menu error: This menu item is not a child of this `Menu` or `Submenu`");
  ok(*menu, "remove", {{"rid", made[0]}, {"kind", "Menu"}, {"item", {first[0], "MenuItem"}}});
  // After "main" is removed, the four entries are set, help, restart and quit, so position 3 is
  // quit. The answer describes the removed item as [rid, id, kind].
  const json removed = ok(*menu, "remove_at", {{"rid", made[0]}, {"kind", "Menu"}, {"position", 3}});
  EXPECT_EQ(removed[1], "quit");
  EXPECT_EQ(removed[2], "MenuItem");
  // Only three entries remain, so position 3 is past the end. The answer is null rather than an
  // error.
  EXPECT_EQ(ok(*menu, "remove_at", {{"rid", made[0]}, {"kind", "Menu"}, {"position", 3}}), json(nullptr));
  EXPECT_EQ(ok(*menu, "items", {{"rid", made[0]}, {"kind", "Menu"}}).size(), 3u);

  // A check item changes state when chosen.
  const json check = ok(*menu, "new", {{"kind", "Check"}, {"options", {{"text", "c"}}}, {"handler", channel(4)}});
  const json holder = ok(*menu, "new", {{"kind", "Menu"}, {"options", {{"items", {{check[0], "Check"}}}}}});
  ok(*menu, "popup", {{"rid", holder[0]}, {"kind", "Menu"}});
  // The check item was created with no checked option. Choosing it turns the state to checked, and
  // is_checked reads true.
  menus->popped->children.at(0).activated();
  EXPECT_EQ(ok(*menu, "is_checked", {{"rid", check[0]}}), true);
}

TEST_F(MenuTrayTest, WindowAndApplicationMenus) {
  const json first = five_entry_menu();
  const json second = ok(*menu, "new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "only"}}}}}}});
  // No window menu was set before, so the answer is null.
  EXPECT_EQ(ok(*menu, "set_as_window_menu", {{"rid", first[0]}}), json(nullptr));
  // Setting another window menu answers the replaced menu as [rid, id]. The rid is new, but the id
  // is the first menu's.
  const json replaced = ok(*menu, "set_as_window_menu", {{"rid", second[0]}});
  ASSERT_TRUE(replaced.is_array());
  EXPECT_EQ(replaced[1], first[1]);
  // Both calls went to the same main window, so there is one entry, now holding the second menu.
  ASSERT_EQ(menus->bars.size(), 1u);
  EXPECT_EQ(menus->bars.begin()->second->children.at(0).label, "only");
  EXPECT_EQ(ok(*menu, "set_as_app_menu", {{"rid", first[0]}}), json(nullptr));
  // The window keeps its own menu.
  EXPECT_EQ(menus->bars.begin()->second->children.at(0).label, "only");
  // The window is looked up before the menu is used.
  EXPECT_EQ(refused(*menu, "set_as_window_menu", {{"rid", first[0]}, {"window", "nowhere"}}), "window not found");
  EXPECT_EQ(ok(*menu, "set_as_help_menu_for_nsapp", {{"rid", first[0]}}), json(nullptr));
  EXPECT_EQ(refused(*menu, "set_as_windows_menu_for_nsapp", json::object()),
            "invalid args `rid` for command `set_as_windows_menu_for_nsapp`: command set_as_windows_menu_for_nsapp "
            "missing required key rid");
  // create_default answers a two-element array, like new.
  EXPECT_EQ(ok(*menu, "create_default", json::object()).size(), 2u);
}

// A large picture reaches the platform at menu size, proportions and sides kept, not as a copy of
// every pixel for each item that shows it.
TEST_F(MenuTrayTest, MenuIconsReachThePlatformAtMenuSize) {
  // The picture is 512 × 128: the left half is opaque red (255, 0, 0, 255) and the right half
  // opaque blue (0, 0, 255, 255).
  const uint32_t width = 512, height = 128;
  std::vector<int> rgba;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const bool left = x < width / 2;
      rgba.insert(rgba.end(), {left ? 255 : 0, 0, left ? 0 : 255, 255});
    }
  const json icon = {{"rgba", rgba}, {"width", width}, {"height", height}};
  const json made = ok(*menu, "new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "pictured"}, {"icon", icon}},
                                                                               {{"text", "small"}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}}}}}}});
  ok(*menu, "popup", {{"rid", made[0]}, {"kind", "Menu"}});
  ASSERT_TRUE(menus->popped);
  const auto& shown = menus->popped->children.at(0).icon;
  ASSERT_TRUE(shown);
  // The 4:1 proportion is kept. The width becomes kMenuIconPixels and the height a quarter of it.
  EXPECT_EQ((std::pair{shown->width, shown->height}), (std::pair{kMenuIconPixels, kMenuIconPixels / 4}));
  ASSERT_EQ(shown->rgba.size(), size_t(shown->width) * shown->height * 4);
  const auto pixel = [&](uint32_t x, uint32_t y) {
    // The row-major offset is (y × width + x) × 4 bytes, one byte per channel.
    const auto at = shown->rgba.begin() + std::ptrdiff_t((size_t(y) * shown->width + x) * 4);
    return std::vector<uint8_t>(at, at + 4);
  };
  // The top-left corner keeps the red of the left half, and the bottom-right corner keeps the blue
  // of the right half, so the picture was not flipped or mirrored.
  EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(shown->width - 1, shown->height - 1), (std::vector<uint8_t>{0, 0, 255, 255}));
  // The 1 × 1 picture reaches the platform with its bytes unchanged.
  EXPECT_EQ(menus->popped->children.at(1).icon->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// The bounds follow removals: a submenu taken out of one of its two places gives back its entries
// once, and the deepest branch taken out gives back its levels, in every menu above.
TEST_F(MenuTrayTest, RemovalsGiveBackRoomInEveryMenuAbove) {
  auto submenu = [&](json items) {
    return ok(*menu, "new", {{"kind", "Submenu"}, {"options", {{"text", "s"}, {"items", std::move(items)}}}});
  };
  json plain = json::array();
  for (size_t i = 0; i < kMaxMenuEntries / 2 - 2; ++i) plain.push_back({{"text", "p"}});
  const json half = submenu(plain);  // kMaxMenuEntries / 2 - 1 entries with itself
  // half appears twice, so both counts its entries twice plus itself. For an even kMaxMenuEntries
  // this is 2 × (kMaxMenuEntries / 2 − 1) + 1 = kMaxMenuEntries − 1.
  const json both = submenu({{half[0], "Submenu"}, {half[0], "Submenu"}});
  const json top = ok(*menu, "new", {{"kind", "Menu"}, {"options", {{"items", {{both[0], "Submenu"}}}}}});
  // top holds kMaxMenuEntries - 1: one more fits, two do not.
  const json two = {{{"text", "a"}}, {{"text", "b"}}};
  const std::string entries = "menu error: " + too_many_entries_reason();
  EXPECT_EQ(refused(*menu, "append", {{"rid", top[0]}, {"kind", "Menu"}, {"items", two}}), entries);
  // Into the shared submenu, one entry counts twice in `top`.
  EXPECT_EQ(refused(*menu, "append", {{"rid", half[0]}, {"kind", "Submenu"}, {"items", {{{"text", "c"}}}}}), entries);
  // Removing half from one of its places gives back its kMaxMenuEntries / 2 − 1 entries once, so
  // "c" and then the two items fit.
  ok(*menu, "remove", {{"rid", both[0]}, {"kind", "Submenu"}, {"item", {half[0], "Submenu"}}});
  ok(*menu, "append", {{"rid", half[0]}, {"kind", "Submenu"}, {"items", {{{"text", "c"}}}}});
  ok(*menu, "append", {{"rid", top[0]}, {"kind", "Menu"}, {"items", two}});

  // Levels: a chain under `top` to the deepest level, a branch beside it, then the chain out.
  json deepest = both;
  std::vector<json> chain;
  // both is level 2 under top, so the loop adds kMaxMenuDepth − 2 submenus. The last one sits
  // exactly at kMaxMenuDepth.
  for (size_t level = 3; level <= kMaxMenuDepth; ++level) {
    chain.push_back(submenu(json::array()));
    ok(*menu, "append", {{"rid", deepest[0]}, {"kind", "Submenu"}, {"items", {{chain.back()[0], "Submenu"}}}});
    deepest = chain.back();
  }
  const std::string depth = "menu error: " + too_deep_reason();
  const json extra = submenu(json::array());
  EXPECT_EQ(refused(*menu, "append", {{"rid", deepest[0]}, {"kind", "Submenu"}, {"items", {{extra[0], "Submenu"}}}}), depth);
  // After the earlier removal, both holds half at position 0 and the chain's first link at
  // position 1. This takes the whole chain out, and extra then fits under both.
  ok(*menu, "remove_at", {{"rid", both[0]}, {"kind", "Submenu"}, {"position", 1}});
  ok(*menu, "append", {{"rid", both[0]}, {"kind", "Submenu"}, {"items", {{extra[0], "Submenu"}}}});
  // `top` is three levels deep again: it fits under the chain's link at kMaxMenuDepth - 4 levels
  // down, not under the next.
  EXPECT_EQ(refused(*menu, "append", {{"rid", chain.at(kMaxMenuDepth - 3)[0]}, {"kind", "Submenu"}, {"items", {{top[0], "Menu"}}}}), depth);
  ok(*menu, "append", {{"rid", chain.at(kMaxMenuDepth - 4)[0]}, {"kind", "Submenu"}, {"items", {{top[0], "Menu"}}}});
}

}  // namespace
}  // namespace weft::menu_tray
