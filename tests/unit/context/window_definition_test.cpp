/*
 * These tests cover reading window options into a WindowDefinition, both from JSON text
 * (read_window_definition_text) and from an already parsed value (read_window_definition).
 * read_both_ways runs both and requires them to agree, so most cases also check that the two
 * readers match. The table from field_cases drives three checks: every accepted name sets its
 * field, the accepted-name list follows table order, and the unknown-field message lists those
 * names. Other tests cover duplicate fields, wrong value kinds and their exact wording, null for
 * optional fields, letter case in theme and title bar style, URL classification, the colour forms,
 * input that is not an object, and a full configured window.
 */
#include "context/window_definition.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace weft::context {
namespace {

using Json = nlohmann::ordered_json;
using Kind = WebviewUrl::Kind;

// Reads options given as JSON text along both roads: from the text, and from the parsed value.
// Texts without repeated keys must give the same result on both.
Result<WindowDefinition> read_both_ways(const std::string& text) {
  // The text reader runs first, and its result is returned whether or not the comparison below
  // runs.
  auto from_text = read_window_definition_text(text);
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing. Only
  // the text reader is checked then, since it reports its own parse error.
  const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    // A mismatch is recorded as a failure, but the text reader's result is still returned, so the
    // calling test's own expectations also run.
    EXPECT_EQ(read_window_definition(parsed), from_text) << "the two roads differ for " << text;
  }
  return from_text;
}

// An accepted result becomes "(accepted)", so a case expected to fail still prints a readable
// value when it passes.
std::string error_of(const Result<WindowDefinition>& result) {
  return result ? std::string("(accepted)") : result.error().message;
}

// An empty object sets no field, so every value below is a default of the reader: label "main", an
// App URL of index.html, 800 by 600, and the listed flags. Optional fields such as x, devtools and
// theme stay absent.
TEST(WindowDefinitionTest, EmptyObjectGivesTheDefaults) {
  const auto definition = read_both_ways("{}");
  ASSERT_TRUE(definition) << definition.error().message;
  EXPECT_EQ(definition->label, "main");
  EXPECT_EQ(definition->url, (WebviewUrl{Kind::App, "index.html"}));
  EXPECT_EQ(definition->width, 800);
  EXPECT_EQ(definition->height, 600);
  EXPECT_TRUE(definition->resizable);
  EXPECT_TRUE(definition->decorations);
  EXPECT_TRUE(definition->visible);
  EXPECT_TRUE(definition->focus);
  EXPECT_EQ(definition->title, "Weft");
  EXPECT_TRUE(definition->create);
  EXPECT_TRUE(definition->drag_drop_enabled);
  EXPECT_TRUE(definition->shadow);
  EXPECT_TRUE(definition->allow_link_preview);
  EXPECT_FALSE(definition->center);
  EXPECT_FALSE(definition->x.has_value());
  EXPECT_FALSE(definition->devtools.has_value());
  EXPECT_FALSE(definition->theme.has_value());
  EXPECT_EQ(definition->title_bar_style, TitleBarStyle::Visible);
  // Nothing else differs from a default-made record either.
  EXPECT_EQ(*definition, WindowDefinition{});
}

// Every field under each of its names, with a value that is not its default.
struct FieldCase {
  // key is the main name, and duplicate errors report a field under this name.
  std::string key;
  // other_forms are the alternative spellings accepted for the same field, in the order the reader
  // lists them.
  std::vector<std::string> other_forms;
  // value is JSON text that is spliced into a one-member object.
  std::string value;
  // holds reports whether a read definition carries the value from value.
  std::function<bool(const WindowDefinition&)> holds;
};

// The table is built once and returned by reference. Its row order must match the reader's order
// of accepted names, so a field added to the reader needs a row here in the same place.
const std::vector<FieldCase>& field_cases() {
  using D = const WindowDefinition&;
  static const std::vector<FieldCase> cases = {
      {"label", {}, R"("splash")", [](D d) { return d.label == "splash"; }},
      {"create", {}, "false", [](D d) { return !d.create; }},
      {"url", {}, R"("https://learn.tapwren.com/app/index.html")",
       [](D d) { return d.url == WebviewUrl{Kind::External, "https://learn.tapwren.com/app/index.html"}; }},
      {"userAgent", {"user-agent"}, R"("Agent/1")", [](D d) { return d.user_agent == "Agent/1"; }},
      {"dragDropEnabled", {"drag-drop-enabled"}, "false", [](D d) { return !d.drag_drop_enabled; }},
      {"center", {}, "true", [](D d) { return d.center; }},
      {"x", {}, "12.5", [](D d) { return d.x == 12.5; }},
      {"y", {}, "-3", [](D d) { return d.y == -3.0; }},
      {"width", {}, "1024", [](D d) { return d.width == 1024; }},
      {"height", {}, "700.5", [](D d) { return d.height == 700.5; }},
      {"minWidth", {"min-width"}, "100", [](D d) { return d.min_width == 100; }},
      {"minHeight", {"min-height"}, "110", [](D d) { return d.min_height == 110; }},
      {"maxWidth", {"max-width"}, "1900", [](D d) { return d.max_width == 1900; }},
      {"maxHeight", {"max-height"}, "1000", [](D d) { return d.max_height == 1000; }},
      {"preventOverflow", {"prevent-overflow"}, R"({"width": 10, "height": 20})",
       [](D d) {
         // The margin form is compared inside the optional variant, so the bare true form would
         // not satisfy this row.
         return d.prevent_overflow == std::optional<std::variant<bool, PreventOverflowMargin>>(
                                          PreventOverflowMargin{10, 20});
       }},
      {"resizable", {}, "false", [](D d) { return !d.resizable; }},
      {"maximizable", {}, "false", [](D d) { return !d.maximizable; }},
      {"minimizable", {}, "false", [](D d) { return !d.minimizable; }},
      {"closable", {}, "false", [](D d) { return !d.closable; }},
      {"title", {}, R"("Keyloft")", [](D d) { return d.title == "Keyloft"; }},
      {"fullscreen", {}, "true", [](D d) { return d.fullscreen; }},
      {"focus", {}, "false", [](D d) { return !d.focus; }},
      {"transparent", {}, "true", [](D d) { return d.transparent; }},
      {"maximized", {}, "true", [](D d) { return d.maximized; }},
      {"visible", {}, "false", [](D d) { return !d.visible; }},
      {"decorations", {}, "false", [](D d) { return !d.decorations; }},
      {"alwaysOnBottom", {"always-on-bottom"}, "true", [](D d) { return d.always_on_bottom; }},
      {"alwaysOnTop", {"always-on-top"}, "true", [](D d) { return d.always_on_top; }},
      {"visibleOnAllWorkspaces", {"visible-on-all-workspaces"}, "true",
       [](D d) { return d.visible_on_all_workspaces; }},
      {"contentProtected", {"content-protected"}, "true", [](D d) { return d.content_protected; }},
      {"skipTaskbar", {"skip-taskbar"}, "true", [](D d) { return d.skip_taskbar; }},
      {"windowClassname", {}, R"("KeyloftWindow")", [](D d) { return d.window_classname == "KeyloftWindow"; }},
      {"theme", {}, R"("dark")", [](D d) { return d.theme == Theme::Dark; }},
      {"titleBarStyle", {"title-bar-style"}, R"("transparent")",
       [](D d) { return d.title_bar_style == TitleBarStyle::Transparent; }},
      {"trafficLightPosition", {"traffic-light-position"}, R"({"x": 4, "y": 5.5})",
       [](D d) { return d.traffic_light_position == LogicalPosition{4, 5.5}; }},
      {"hiddenTitle", {"hidden-title"}, "true", [](D d) { return d.hidden_title; }},
      {"acceptFirstMouse", {"accept-first-mouse"}, "true", [](D d) { return d.accept_first_mouse; }},
      {"tabbingIdentifier", {"tabbing-identifier"}, R"("tabs")", [](D d) { return d.tabbing_identifier == "tabs"; }},
      {"additionalBrowserArgs", {"additional-browser-args"}, R"("--disable-gpu")",
       [](D d) { return d.additional_browser_args == "--disable-gpu"; }},
      {"shadow", {}, "false", [](D d) { return !d.shadow; }},
      {"windowEffects", {"window-effects"},
       R"({"effects": ["mica", "blur"], "state": "active", "radius": 8, "color": [1, 2, 3]})",
       [](D d) {
         // The colour is given as three numbers, and alpha is filled in as 255.
         return d.window_effects == WindowEffects{{"mica", "blur"}, "active", 8.0, Color{1, 2, 3, 255}};
       }},
      {"incognito", {}, "true", [](D d) { return d.incognito; }},
      {"parent", {}, R"("main")", [](D d) { return d.parent == "main"; }},
      {"proxyUrl", {"proxy-url"}, R"("socks5://127.0.0.1:1080")",
       [](D d) { return d.proxy_url == "socks5://127.0.0.1:1080"; }},
      {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, "true", [](D d) { return d.zoom_hotkeys_enabled; }},
      {"browserExtensionsEnabled", {"browser-extensions-enabled"}, "true",
       [](D d) { return d.browser_extensions_enabled; }},
      {"useHttpsScheme", {"use-https-scheme"}, "true", [](D d) { return d.use_https_scheme; }},
      {"devtools", {}, "true", [](D d) { return d.devtools == true; }},
      {"backgroundColor", {"background-color"}, R"("#102030")",
       [](D d) { return d.background_color == Color{0x10, 0x20, 0x30, 255}; }},
      {"backgroundThrottling", {"background-throttling"}, R"("suspend")",
       [](D d) { return d.background_throttling == BackgroundThrottling::Suspend; }},
      {"javascriptDisabled", {"javascript-disabled"}, "true", [](D d) { return d.javascript_disabled; }},
      {"allowLinkPreview", {"allow-link-preview"}, "false", [](D d) { return !d.allow_link_preview; }},
      {"disableInputAccessoryView", {"disable-input-accessory-view", "disable_input_accessory_view"}, "true",
       [](D d) { return d.disable_input_accessory_view; }},
  };
  return cases;
}

TEST(WindowDefinitionTest, EveryNameOfEveryFieldSetsThatField) {
  for (const FieldCase& field : field_cases()) {
    std::vector<std::string> names{field.key};
    // The main key is tried first, then each alternative spelling.
    names.insert(names.end(), field.other_forms.begin(), field.other_forms.end());
    for (const std::string& name : names) {
      // Each name is tried alone in a one-member object, so every other field keeps its default.
      const std::string text = "{\"" + name + "\": " + field.value + "}";
      const auto definition = read_both_ways(text);
      ASSERT_TRUE(definition) << text << ": " << definition.error().message;
      EXPECT_TRUE(field.holds(*definition)) << text;
      // This guards the table itself. A case value equal to the default would pass without proving
      // that the field is read.
      EXPECT_FALSE(field.holds(WindowDefinition{})) << "the case value of " << field.key << " is its default";
    }
  }
}

// The expected list is built from the table: each key followed by its other forms. It is compared
// in full with the reader's own list.
TEST(WindowDefinitionTest, AcceptedNamesAreTheFieldKeysInOrderEachFollowedByItsOtherForms) {
  std::vector<std::string_view> expected;
  for (const FieldCase& field : field_cases()) {
    expected.push_back(field.key);
    for (const std::string& form : field.other_forms) expected.push_back(form);
  }
  const auto names = window_definition_accepted_names();
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), expected);
  // The count is pinned at 82, so a name added to the reader without a row here fails.
  EXPECT_EQ(names.size(), 82u);
}

// A duplicate is detected per field, not per spelling. Two spellings of one field, or one spelling
// given twice, both report the field's main key. Duplicates go through read_window_definition_text
// only, since a parsed object cannot repeat a key.
TEST(WindowDefinitionTest, OneFieldGivenTwiceIsRefusedUnderItsMainKey) {
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {R"({"label": "a", "label": "b"})", "duplicate field `label`"},
      {R"({"userAgent": "a", "user-agent": "b"})", "duplicate field `userAgent`"},
      {R"({"user-agent": "a", "userAgent": "b"})", "duplicate field `userAgent`"},
      {R"({"user-agent": "a", "user-agent": "a"})", "duplicate field `userAgent`"},
      {R"({"disable_input_accessory_view": true, "disable-input-accessory-view": true})",
       "duplicate field `disableInputAccessoryView`"},
      {R"({"width": 1, "height": 2, "center": true, "width": 1})", "duplicate field `width`"},
      // The first problem in the order written is the one reported.
      {R"({"label": 5, "label": "b"})", "invalid type: integer `5`, expected a string"},
      {R"({"label": "a", "label": "b", "bogus": 1})", "duplicate field `label`"},
      // Keys of nested records are not members of the options themselves.
      {R"({"trafficLightPosition": {"x": 1, "y": 2}, "x": 3, "y": 4})", ""},
      {R"({"windowEffects": {"effects": [], "color": {"red": 1, "green": 2, "blue": 3, "alpha": 4}},
          "preventOverflow": {"width": 1, "height": 2}, "width": 5, "height": 6})",
       ""},
  };
  // An empty expected error means the text must be accepted.
  for (const auto& c : cases) {
    const auto definition = read_window_definition_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(definition) << c.text << ": " << error_of(definition);
    } else {
      EXPECT_EQ(error_of(definition), c.error) << c.text;
    }
  }

  // A parsed object cannot repeat a key, but it can give one field under two names.
  Json object = Json::object();
  // Assigning through operator[] cannot hold "maxWidth" twice, so in a parsed value a duplicate
  // can only come from two spellings of one field.
  object["maxWidth"] = 10;
  object["max-width"] = 20;
  EXPECT_EQ(error_of(read_window_definition(object)), "duplicate field `maxWidth`");
}

// The message lists every accepted name in table order, the same order the previous test checked.
TEST(WindowDefinitionTest, UnknownKeyIsNamedWithTheListOfAcceptedNames) {
  const std::string expected =
      "unknown field `colour`, expected one of `label`, `create`, `url`, `userAgent`, `user-agent`, "
      "`dragDropEnabled`, `drag-drop-enabled`, `center`, `x`, `y`, `width`, `height`, `minWidth`, "
      "`min-width`, `minHeight`, `min-height`, `maxWidth`, `max-width`, `maxHeight`, `max-height`, "
      "`preventOverflow`, `prevent-overflow`, `resizable`, `maximizable`, `minimizable`, `closable`, "
      "`title`, `fullscreen`, `focus`, `transparent`, `maximized`, `visible`, `decorations`, "
      "`alwaysOnBottom`, `always-on-bottom`, `alwaysOnTop`, `always-on-top`, `visibleOnAllWorkspaces`, "
      "`visible-on-all-workspaces`, `contentProtected`, `content-protected`, `skipTaskbar`, "
      "`skip-taskbar`, `windowClassname`, `theme`, `titleBarStyle`, `title-bar-style`, "
      "`trafficLightPosition`, `traffic-light-position`, `hiddenTitle`, `hidden-title`, "
      "`acceptFirstMouse`, `accept-first-mouse`, `tabbingIdentifier`, `tabbing-identifier`, "
      "`additionalBrowserArgs`, `additional-browser-args`, `shadow`, `windowEffects`, `window-effects`, "
      "`incognito`, `parent`, `proxyUrl`, `proxy-url`, `zoomHotkeysEnabled`, `zoom-hotkeys-enabled`, "
      "`browserExtensionsEnabled`, `browser-extensions-enabled`, `useHttpsScheme`, `use-https-scheme`, "
      "`devtools`, `backgroundColor`, `background-color`, `backgroundThrottling`, `background-throttling`, "
      "`javascriptDisabled`, `javascript-disabled`, `allowLinkPreview`, `allow-link-preview`, "
      "`disableInputAccessoryView`, `disable-input-accessory-view`, `disable_input_accessory_view`";
  // The known title is read before the unknown key, so the error comes from "colour" and not from
  // any earlier member.
  EXPECT_EQ(error_of(read_both_ways(R"({"title": "a", "colour": "red"})")), expected);

  // Names match exactly: another letter case or spelling is unknown.
  for (const std::string name : {"Label", "user_agent", "dragdropenabled", "disable-input_accessory-view", ""}) {
    const auto error = error_of(read_both_ways("{\"" + name + "\": true}"));
    EXPECT_TRUE(error.starts_with("unknown field `" + name + "`, expected one of `label`, ")) << error;
  }
}

// Error texts describe the value found and the kind expected. A whole number is an integer, even
// near 2^64. A decimal or exponent form is a floating point shown with a fraction, so 1e3 becomes
// 1000.0. Strings are quoted with their escapes kept. Arrays and objects are called a sequence and
// a map. Fields that accept several forms, such as url, preventOverflow and backgroundColor, give
// one untagged-enum message when no form matches.
TEST(WindowDefinitionTest, ValuesOfTheWrongKindAreRefused) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      // How each kind of JSON value is described.
      {R"({"center": null})", "invalid type: null, expected a boolean"},
      {R"({"center": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"center": -7})", "invalid type: integer `-7`, expected a boolean"},
      {R"({"center": 18446744073709551615})", "invalid type: integer `18446744073709551615`, expected a boolean"},
      {R"({"center": 1.5})", "invalid type: floating point `1.5`, expected a boolean"},
      {R"({"center": 2.0})", "invalid type: floating point `2.0`, expected a boolean"},
      {R"({"center": 1e3})", "invalid type: floating point `1000.0`, expected a boolean"},
      {R"({"center": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"center": "a\"b\\c\n"})", R"(invalid type: string "a\"b\\c\n", expected a boolean)"},
      {R"({"center": []})", "invalid type: sequence, expected a boolean"},
      {R"({"center": {}})", "invalid type: map, expected a boolean"},
      // What each kind of field expects.
      {R"({"devtools": 0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"width": "800"})", "invalid type: string \"800\", expected f64"},
      {R"({"height": null})", "invalid type: null, expected f64"},
      {R"({"x": true})", "invalid type: boolean `true`, expected f64"},
      {R"({"label": {}})", "invalid type: map, expected a string"},
      {R"({"title": null})", "invalid type: null, expected a string"},
      {R"({"userAgent": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"theme": false})", "invalid type: boolean `false`, expected a string"},
      {R"({"titleBarStyle": null})", "invalid type: null, expected a string"},
      {R"({"url": 5})", "data did not match any variant of untagged enum WebviewUrlDeserializer"},
      {R"({"url": null})", "data did not match any variant of untagged enum WebviewUrlDeserializer"},
      {R"({"url": {"path": "index.html"}})", "data did not match any variant of untagged enum WebviewUrlDeserializer"},
      {R"({"preventOverflow": "yes"})", "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": -1, "height": 0}})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": 1.5, "height": 0}})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": 4294967296, "height": 0}})",
       "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"preventOverflow": {"width": 1}})", "data did not match any variant of untagged enum PreventOverflow"},
      {R"({"trafficLightPosition": [1, 2]})", "invalid type: sequence, expected struct LogicalPosition"},
      {R"({"trafficLightPosition": {"x": 1}})", "missing field `y`"},
      {R"({"trafficLightPosition": {"x": "1", "y": 2}})", "invalid type: string \"1\", expected f64"},
      {R"({"backgroundThrottling": "Suspend"})",
       "unknown variant `Suspend`, expected one of `disabled`, `suspend`, `throttle`"},
      {R"({"backgroundThrottling": 1})", "invalid type: integer `1`, expected enum BackgroundThrottling"},
      {R"({"windowEffects": true})", "invalid type: boolean `true`, expected struct WindowEffects"},
      {R"({"windowEffects": {}})", "missing field `effects`"},
      {R"({"windowEffects": {"effects": "blur"}})", "invalid type: string \"blur\", expected a sequence"},
      {R"({"windowEffects": {"effects": [1]}})", "invalid type: integer `1`, expected enum Effect"},
      {R"({"windowEffects": {"effects": ["glow"]}})",
       "unknown variant `glow`, expected one of `appearanceBased`, `light`, `dark`, `mediumLight`, "
       "`ultraDark`, `titlebar`, `selection`, `menu`, `popover`, `sidebar`, `headerView`, `sheet`, "
       "`windowBackground`, `hudWindow`, `fullScreenUI`, `tooltip`, `contentBackground`, "
       "`underWindowBackground`, `underPageBackground`, `mica`, `micaDark`, `micaLight`, `tabbed`, "
       "`tabbedDark`, `tabbedLight`, `blur`, `acrylic`"},
      {R"({"windowEffects": {"effects": [], "state": "sleeping"}})",
       "unknown variant `sleeping`, expected one of `followsWindowActiveState`, `active`, `inactive`"},
      {R"({"windowEffects": {"effects": [], "radius": "8"}})", "invalid type: string \"8\", expected f64"},
      {R"({"windowEffects": {"effects": [], "color": "#ffff"}})",
       "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff"},
      {R"({"backgroundColor": [1, 2]})", "data did not match any variant of untagged enum InnerColor"},
      {R"({"proxyUrl": "localhost:8080"})", ""},  // "localhost" reads as a scheme: an absolute URL
      {R"({"proxyUrl": "127.0.0.1:8080"})", "invalid value: string \"127.0.0.1:8080\", expected an absolute URL"},
      {R"({"proxyUrl": "http://"})", "invalid value: string \"http://\", expected an absolute URL"},
      {R"({"proxyUrl": 8080})", "invalid type: integer `8080`, expected a string"},
  };
  // Every row goes through both readers, so the wording must be the same from text and from a
  // parsed value. An empty expected error marks the one proxyUrl text that is accepted.
  for (const auto& c : cases) {
    const auto definition = read_both_ways(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(definition) << c.text << ": " << error_of(definition);
    } else {
      EXPECT_EQ(error_of(definition), c.error) << c.text;
    }
  }
}

// null leaves each optional field absent. The nested records ignore keys they do not know
// ("shade", "z"), and a null state in windowEffects reads as absent.
TEST(WindowDefinitionTest, NullLeavesOptionalFieldsAbsentAndNestedRecordsIgnoreOtherKeys) {
  const auto definition = read_both_ways(
      R"({"x": null, "userAgent": null, "theme": null, "devtools": null, "backgroundColor": null,
          "preventOverflow": null, "windowEffects": {"effects": ["blur"], "state": null, "shade": 1},
          "trafficLightPosition": {"x": 1, "y": 2, "z": 3}})");
  ASSERT_TRUE(definition) << definition.error().message;
  EXPECT_FALSE(definition->x.has_value());
  EXPECT_FALSE(definition->user_agent.has_value());
  EXPECT_FALSE(definition->theme.has_value());
  EXPECT_FALSE(definition->devtools.has_value());
  EXPECT_FALSE(definition->background_color.has_value());
  EXPECT_FALSE(definition->prevent_overflow.has_value());
  // The radius and colour that were not given, and the state given as null, all compare as
  // nullopt.
  EXPECT_EQ(definition->window_effects, (WindowEffects{{"blur"}, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(definition->traffic_light_position, (LogicalPosition{1, 2}));

  // preventOverflow also accepts a plain boolean, which is stored as the bool alternative.
  const auto just_true = read_both_ways(R"({"preventOverflow": true})");
  ASSERT_TRUE(just_true);
  EXPECT_EQ(just_true->prevent_overflow, (std::optional<std::variant<bool, PreventOverflowMargin>>(true)));
}

// A theme is Dark only for "dark" in any letter case, and everything else, including a padded or
// longer word, falls back to Light. For titleBarStyle, "overlay" and "transparent" match in any
// case, and any other text, "hidden" included, falls back to Visible.
TEST(WindowDefinitionTest, ThemeAndTitleBarStyleIgnoreLetterCaseAndFallBack) {
  const struct {
    std::string theme;
    Theme expected;
  } themes[] = {
      {"dark", Theme::Dark}, {"DARK", Theme::Dark},  {"Dark", Theme::Dark},   {"light", Theme::Light},
      {"blue", Theme::Light}, {"", Theme::Light},    {" dark", Theme::Light}, {"darker", Theme::Light},
  };
  for (const auto& c : themes) {
    const auto definition = read_both_ways(R"({"theme": ")" + c.theme + R"("})");
    ASSERT_TRUE(definition) << c.theme;
    EXPECT_EQ(definition->theme, c.expected) << c.theme;
  }

  const struct {
    std::string style;
    TitleBarStyle expected;
  } styles[] = {
      {"Overlay", TitleBarStyle::Overlay},         {"overlay", TitleBarStyle::Overlay},
      {"TRANSPARENT", TitleBarStyle::Transparent}, {"visible", TitleBarStyle::Visible},
      {"hidden", TitleBarStyle::Visible},          {"", TitleBarStyle::Visible},
  };
  for (const auto& c : styles) {
    const auto definition = read_both_ways(R"({"titleBarStyle": ")" + c.style + R"("})");
    ASSERT_TRUE(definition) << c.style;
    EXPECT_EQ(definition->title_bar_style, c.expected) << c.style;
  }
}

// An http or https URL with a usable host and a port of at most 65535 is External. Any other text
// with a valid scheme is CustomProtocol. Text with no valid scheme, or an http(s) URL without a
// usable host or port, is App. In every case the original text is kept unchanged as the value.
TEST(WindowDefinitionTest, UrlTextsAreClassifiedByTheirScheme) {
  const struct {
    std::string text;
    Kind kind;
  } cases[] = {
      {"https://x", Kind::External},
      {"https://learn.tapwren.com/app/index.html", Kind::External},
      {"http://localhost:1420/", Kind::External},
      {"HTTPS://X/", Kind::External},
      {"https://user@[::1]:8443/a?b#c", Kind::External},
      {"weft://localhost/x", Kind::CustomProtocol},
      {"data:text/html,hi", Kind::CustomProtocol},
      {"mailto:someone@corvandel.com", Kind::CustomProtocol},
      {"index.html", Kind::App},
      {"/app/config.html", Kind::App},
      {"assets/index-qxhO_78O.js", Kind::App},
      {"", Kind::App},
      {"1http://x", Kind::App},          // a scheme starts with a letter
      {"ht tp://x", Kind::App},          // and holds no spaces
      {"https://", Kind::App},           // http and https need a host
      {"https://:443/", Kind::App},
      {"https://x:99999/", Kind::App},   // a port is at most 65535
      {"https://x y/", Kind::App},
  };
  // classify_url and the url field of a parsed definition must agree for every text.
  for (const auto& c : cases) {
    EXPECT_EQ(classify_url(c.text), (WebviewUrl{c.kind, c.text})) << c.text;
    Json options = Json::object();
    options["url"] = c.text;
    const auto definition = read_window_definition(options);
    ASSERT_TRUE(definition) << c.text;
    EXPECT_EQ(definition->url, (WebviewUrl{c.kind, c.text})) << c.text;
  }
}

// A colour can be hex text with or without '#' and with 3, 6 or 8 digits, where each of 3 digits
// is doubled, so "a1C" gives aa, 11, cc. It can also be an array of 3 or 4 integers from 0 to 255,
// or an object with all four named channels. The length is checked before the digits: "+ff" has
// three characters and fails on the digit, while " fff" has four and fails on length. Anything
// matching no form gets the single InnerColor message.
TEST(ColorTest, TheFourFormsAndTheirRefusals) {
  const std::string kLength =
      "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff";
  const std::string kNoForm = "data did not match any variant of untagged enum InnerColor";
  const std::string kDigit = "invalid digit found in string";
  const struct {
    std::string json;
    Result<Color> expected;
  } cases[] = {
      {R"("#fff")", Color{255, 255, 255, 255}},
      {R"("fff")", Color{255, 255, 255, 255}},
      {R"("#a1C")", Color{0xaa, 0x11, 0xcc, 255}},
      {R"("#1a2b3c")", Color{0x1a, 0x2b, 0x3c, 255}},
      {R"("1A2B3C4D")", Color{0x1a, 0x2b, 0x3c, 0x4d}},
      {R"("#00000000")", Color{0, 0, 0, 0}},
      {R"("#ffff")", fail(kLength)},
      {R"("")", fail(kLength)},
      {R"("#")", fail(kLength)},
      {R"("#12345")", fail(kLength)},
      {R"("#1234567")", fail(kLength)},
      {R"("#123456789")", fail(kLength)},
      {R"("##fff")", fail(kLength)},
      {R"("#ggg")", fail(kDigit)},
      {R"("#12345z")", fail(kDigit)},
      {R"("+ff")", fail(kDigit)},
      {R"(" fff")", fail(kLength)},
      {"[1, 2, 3]", Color{1, 2, 3, 255}},
      {"[0, 128, 255, 64]", Color{0, 128, 255, 64}},
      {"[256, 0, 0]", fail(kNoForm)},
      {"[-1, 0, 0]", fail(kNoForm)},
      {"[1.5, 0, 0]", fail(kNoForm)},
      {"[1.0, 0, 0]", fail(kNoForm)},
      {R"(["1", 0, 0])", fail(kNoForm)},
      {"[1, 2]", fail(kNoForm)},
      {"[1, 2, 3, 4, 5]", fail(kNoForm)},
      {"[]", fail(kNoForm)},
      {R"({"red": 1, "green": 2, "blue": 3, "alpha": 4})", Color{1, 2, 3, 4}},
      {R"({"alpha": 4, "blue": 3, "green": 2, "red": 1, "note": "x"})", Color{1, 2, 3, 4}},
      {R"({"red": 1, "green": 2, "blue": 3})", fail(kNoForm)},
      {R"({"red": 1, "green": 2, "blue": 300, "alpha": 4})", fail(kNoForm)},
      {"5", fail(kNoForm)},
      {"true", fail(kNoForm)},
      {"null", fail(kNoForm)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_color(Json::parse(c.json)), c.expected) << c.json;

    // The same value as a window's background colour gives the same colour or the same refusal.
    const auto definition = read_both_ways(R"({"backgroundColor": )" + c.json + "}");
    // null is read above but not compared: as a background colour it means absent, while
    // read_color refuses it.
    if (c.json == "null") continue;  // an absent optional colour
    if (c.expected) {
      ASSERT_TRUE(definition) << c.json << ": " << definition.error().message;
      EXPECT_EQ(definition->background_color, *c.expected) << c.json;
    } else {
      EXPECT_EQ(error_of(definition), c.expected.error().message) << c.json;
    }
  }
}

// A top-level value that is not an object is refused, with a description of its kind, by both
// readers. The array holding a repeated key is refused as a sequence before its contents are
// looked at.
TEST(WindowDefinitionTest, InputThatIsNotAnObjectOrNotJsonIsRefused) {
  const struct {
    std::string text;
    std::string description;
  } not_objects[] = {
      {"[]", "sequence"},
      {"null", "null"},
      {"5", "integer `5`"},
      {"\"main\"", "string \"main\""},
      {"true", "boolean `true`"},
      {R"([{"label": "a", "label": "b"}])", "sequence"},
  };
  for (const auto& c : not_objects) {
    // The description follows the same wording as the wrong-kind errors, and the expected record
    // name is WindowConfig.
    const std::string expected = "invalid type: " + c.description + ", expected struct WindowConfig";
    EXPECT_EQ(error_of(read_window_definition(Json::parse(c.text))), expected) << c.text;
    EXPECT_EQ(error_of(read_window_definition_text(c.text)), expected) << c.text;
  }
  // The texts are empty input, an unclosed object, a missing value, trailing data, single quotes
  // and a missing colon. They fail as JSON before any field is read, so only the text reader sees
  // them, and each reports a line and column.
  for (const std::string text : {"", "{", R"({"label": })", R"({"label": "a"} {})", "{'label': 'a'}", "{\"a\" 1}"}) {
    const auto error = error_of(read_window_definition_text(text));
    EXPECT_TRUE(error.starts_with("parse error at line 1, column ")) << text << ": " << error;
  }
}

TEST(WindowDefinitionTest, TheConfiguredSplashWindowReadsAsItsTable) {
  // This is the configured splash window written as options. It must equal a default record with
  // only the differing fields set.
  const auto main = read_window_definition_text(R"({
    "label": "main",
    "url": "index.html",
    "title": "Keyloft",
    "width": 600,
    "height": 500,
    "center": true,
    "resizable": false,
    "decorations": true,
    "shadow": false,
    "dragDropEnabled": false,
    "devtools": false
  })");
  ASSERT_TRUE(main) << main.error().message;

  WindowDefinition expected;
  expected.drag_drop_enabled = false;
  expected.center = true;
  expected.width = 600;
  expected.height = 500;
  expected.resizable = false;
  expected.title = "Keyloft";
  expected.shadow = false;
  expected.devtools = false;
  // label, url and decorations are not set on expected because their configured values equal the
  // defaults, so whole-record equality already covers them. The checks below make that explicit.
  EXPECT_EQ(*main, expected);
  EXPECT_EQ(main->label, "main");
  EXPECT_EQ(main->url, (WebviewUrl{Kind::App, "index.html"}));
  EXPECT_TRUE(main->create);
  EXPECT_TRUE(main->decorations);
  // devtools is present and false here, which differs from the default of absent.
  EXPECT_EQ(main->devtools, std::optional<bool>(false));
}

}  // namespace
}  // namespace weft::context
