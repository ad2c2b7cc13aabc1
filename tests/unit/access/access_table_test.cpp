/*
 * Checks the access table that capability documents resolve to: which commands are allowed or
 * denied, through which grants, and with which scope values. For the program's own data,
 * expected_commands writes out per capability the commands the design allows. capability_of_group
 * recognises each block of four grants by its window pattern and the order of its contexts.
 * Together they confirm that each command carries exactly the groups of the capabilities that
 * allow it, in capability order. The Resolution fixture resolves small inline capability documents
 * against one manifest. The last test feeds table documents whose patterns do not compile.
 */
#include "access/access_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "access/capability_resolution.hpp"
#include "real_authority.hpp"

namespace weft::access {
namespace {

using testing::real_authority;
using OrderedJson = nlohmann::ordered_json;

// The table held by the shared authority built from the program's own data.
const AccessTable& table() { return real_authority().table(); }

// The three remote URL patterns of the real capabilities. The order they appear in within a group
// tells capabilities apart.
const std::string kMaker = "https://*.corvandel.com/*";
const std::string kSecond = "https://*.corvandel.net/*";
const std::string kCourse = "https://*.tapwren.com/*";

// "local" for a local grant, otherwise the text of its compiled remote pattern.
std::string context_text(const CommandGrant& grant) { return grant.context.is_local() ? "local" : grant.context.remote->text(); }

// The commands each capability allows, written out from the capability table of the design.
std::map<std::string, std::set<std::string>> expected_commands() {
  // Turns each short command name into the full "plugin:service|command" form.
  auto add = [](std::set<std::string>& into, const std::string& service, const std::vector<std::string>& commands) {
    for (const auto& c : commands) into.insert("plugin:" + service + "|" + c);
  };
  // Window queries, shared by window_all and window_default.
  const std::vector<std::string> queries = {
      "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
      "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"};
  const std::vector<std::string> six = {"center", "close", "create", "destroy", "hide", "start_dragging"};
  // window_all is the queries plus the six window commands plus every setter below. window_default
  // stops after the six.
  std::vector<std::string> window_all = queries;
  window_all.insert(window_all.end(), six.begin(), six.end());
  for (const char* c : {"maximize", "minimize", "request_user_attention", "set_always_on_bottom", "set_always_on_top",
                        "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
                        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
                        "set_effects", "set_enabled", "set_focus", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
                        "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
                        "set_progress_bar", "set_resizable", "set_shadow", "set_size", "set_size_constraints", "set_skip_taskbar",
                        "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
                        "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"})
    window_all.push_back(c);
  const std::vector<std::string> menu = {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                                         "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                                         "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                                         "set_checked", "set_enabled", "set_icon", "set_text", "text"};
  const std::vector<std::string> tray = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                                         "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
  const std::vector<std::string> event = {"emit", "emit_to", "listen", "unlisten"};
  const std::vector<std::string> image = {"from_bytes", "from_path", "new", "rgba", "size"};
  const std::vector<std::string> path = {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"};
  const std::vector<std::string> process = {"exit", "restart"};

  std::map<std::string, std::set<std::string>> out;
  auto& d = out["default"];
  add(d, "app", {"default_window_icon", "identifier", "name", "set_app_theme", "version", "weft_version"});
  add(d, "dialog", {"ask", "confirm", "message", "open", "save"});
  add(d, "event", event);
  // Also holds "scope-app-index" and "scope-app-recursive", names the table admits although they
  // reach no command.
  add(d, "fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir", "read_file",
                "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek", "stat",
                "truncate", "unwatch", "watch", "write", "write_file", "write_text_file", "scope-app-index", "scope-app-recursive"});
  add(d, "image", image);
  add(d, "menu", menu);
  add(d, "opener", {"open_path", "open_url"});
  add(d, "os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"});
  add(d, "path", path);
  add(d, "process", process);
  add(d, "resources", {"close"});
  add(d, "store", {"get", "load", "save", "set"});
  add(d, "tray", tray);
  add(d, "webview", {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                     "set_webview_position", "webview_close", "webview_position", "webview_size"});
  std::vector<std::string> window_default = queries;
  window_default.insert(window_default.end(), six.begin(), six.end());
  add(d, "window", window_default);

  // Unlike default, desktop has no dialog, fs, opener or os commands. Its app list lacks
  // default_window_icon and set_app_theme, and it adds autostart, updater, more store commands and
  // every window command.
  auto& k = out["desktop"];
  add(k, "app", {"identifier", "name", "version", "weft_version"});
  add(k, "autostart", {"disable", "enable", "is_enabled"});
  add(k, "event", event);
  add(k, "image", image);
  add(k, "menu", menu);
  add(k, "path", path);
  add(k, "process", process);
  add(k, "resources", {"close"});
  add(k, "store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save", "set", "values"});
  add(k, "tray", tray);
  add(k, "updater", {"check", "download", "download_and_install", "install"});
  add(k, "webview", {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add(k, "window", window_all);

  // remote-tags keeps set_app_theme, lists only four web-view commands and uses the default window
  // list.
  auto& r = out["remote-tags"];
  add(r, "app", {"identifier", "name", "set_app_theme", "version", "weft_version"});
  add(r, "event", event);
  add(r, "image", image);
  add(r, "menu", menu);
  add(r, "path", path);
  add(r, "process", process);
  add(r, "resources", {"close"});
  add(r, "tray", tray);
  add(r, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add(r, "window", window_default);
  return out;
}

// Which capability a group of four grants comes from, told by its window pattern and the order
// of its contexts; empty when it fits none.
std::string capability_of_group(const std::vector<CommandGrant>& grants, size_t first) {
  std::vector<std::string> windows, contexts;
  // Reads grants first to first+3. The caller ensures the list holds whole groups of four.
  for (size_t k = first; k < first + 4; ++k) {
    // A capability group has exactly one window pattern and no web-view pattern.
    if (grants[k].window_patterns.size() != 1 || !grants[k].webview_patterns.empty()) return "";
    windows.push_back(grants[k].window_patterns[0]->text());
    contexts.push_back(context_text(grants[k]));
    // All four grants share one scope id, or all have none.
    if (grants[k].scope_id != grants[first].scope_id) return "";
  }
  if (windows != std::vector<std::string>(4, windows[0])) return "";
  // default lists local and then the three patterns in one order, while desktop and remote-tags
  // swap the last two. The window pattern, "*" or "main", then tells desktop from remote-tags.
  const std::vector<std::string> default_order = {"local", kMaker, kSecond, kCourse};
  const std::vector<std::string> other_order = {"local", kMaker, kCourse, kSecond};
  if (windows[0] == "*" && contexts == default_order) return "default";
  if (windows[0] == "*" && contexts == other_order) return "desktop";
  if (windows[0] == "main" && contexts == other_order) return "remote-tags";
  return "";
}

TEST(AccessTable, HoldsWhatTheCapabilitiesResolveTo) {
  // 2480 grants make 620 groups of four, the 281 + 214 + 125 counted per capability below. The map
  // is ordered by key, so its first and last entries are the alphabetical ends.
  EXPECT_EQ(table().allowed_commands.size(), 203u);
  size_t grants = 0;
  for (const auto& [command, list] : table().allowed_commands) grants += list.size();
  EXPECT_EQ(grants, 2480u);
  EXPECT_EQ(table().allowed_commands.begin()->first, "plugin:app|default_window_icon");
  EXPECT_EQ(table().allowed_commands.rbegin()->first, "plugin:window|unminimize");
  ASSERT_EQ(table().denied_commands.size(), 2u);
  EXPECT_EQ(table().command_scopes.size(), 2u);
  EXPECT_EQ(table().global_scopes.size(), 2u);
}

TEST(AccessTable, EveryCommandCarriesTheGroupsOfTheCapabilitiesThatAllowIt) {
  const auto expected = expected_commands();
  std::set<std::string> all;
  for (const auto& [capability, commands] : expected) all.insert(commands.begin(), commands.end());
  std::set<std::string> listed;
  for (const auto& [command, list] : table().allowed_commands) listed.insert(command);
  // The table lists exactly the commands that at least one capability allows, no more and no
  // fewer.
  EXPECT_EQ(listed, all);

  const std::vector<std::string> order = {"default", "desktop", "remote-tags"};
  std::map<std::string, size_t> groups_per_capability;
  for (const auto& [command, list] : table().allowed_commands) {
    ASSERT_EQ(list.size() % 4, 0u) << command;
    std::set<std::string> granted_by;
    // Ranks follow the order default, desktop, remote-tags. A group ranked lower than the one
    // before it fails the check.
    size_t last_rank = 0;
    for (size_t first = 0; first < list.size(); first += 4) {
      const std::string capability = capability_of_group(list, first);
      ASSERT_FALSE(capability.empty()) << command << " group " << first / 4;
      const size_t rank = std::find(order.begin(), order.end(), capability) - order.begin();
      EXPECT_GE(rank, last_rank) << command << ": groups out of capability order";
      last_rank = rank;
      granted_by.insert(capability);
      ++groups_per_capability[capability];
    }
    // Checks both ways: a group from a capability exists exactly when that capability allows the
    // command.
    for (const auto& capability : order)
      EXPECT_EQ(granted_by.contains(capability), expected.at(capability).contains(command)) << command << " / " << capability;
  }
  EXPECT_EQ(groups_per_capability["default"], 281u);
  EXPECT_EQ(groups_per_capability["desktop"], 214u);
  EXPECT_EQ(groups_per_capability["remote-tags"], 125u);

  // "plugin:event|listen": three groups from default, two from desktop, two from remote-tags.
  const auto& listen = table().allowed_commands.at("plugin:event|listen");
  // Seven groups of four make 28 grants.
  ASSERT_EQ(listen.size(), 28u);
  std::vector<std::string> by_group;
  for (size_t first = 0; first < listen.size(); first += 4) by_group.push_back(capability_of_group(listen, first));
  EXPECT_EQ(by_group, (std::vector<std::string>{"default", "default", "default", "desktop", "desktop", "remote-tags", "remote-tags"}));
}

TEST(AccessTable, DeniedCommandsScopesAndGlobalScopes) {
  // Each denied command holds one group of four and is absent from the allowed commands.
  const auto& reveal = table().denied_commands.at("plugin:opener|reveal_item_in_dir");
  ASSERT_EQ(reveal.size(), 4u);
  EXPECT_EQ(capability_of_group(reveal, 0), "desktop");
  const auto& focus = table().denied_commands.at("plugin:webview|set_webview_focus");
  ASSERT_EQ(focus.size(), 4u);
  EXPECT_EQ(capability_of_group(focus, 0), "default");
  EXPECT_FALSE(table().allowed_commands.contains("plugin:opener|reveal_item_in_dir"));
  EXPECT_FALSE(table().allowed_commands.contains("plugin:webview|set_webview_focus"));

  // open_url has eight grants: four with no scope, then four with scope 2. These and open_path's
  // four with scope 1 are the only 8 scoped grants in the table.
  const auto& open_url = table().allowed_commands.at("plugin:opener|open_url");
  ASSERT_EQ(open_url.size(), 8u);
  for (size_t k = 0; k < 4; ++k) EXPECT_FALSE(open_url[k].scope_id);
  for (size_t k = 4; k < 8; ++k) EXPECT_EQ(open_url[k].scope_id, 2u);
  const auto& open_path = table().allowed_commands.at("plugin:opener|open_path");
  ASSERT_EQ(open_path.size(), 4u);
  for (const auto& grant : open_path) EXPECT_EQ(grant.scope_id, 1u);
  size_t scoped = 0;
  for (const auto& [command, list] : table().allowed_commands)
    for (const auto& grant : list) scoped += grant.scope_id.has_value();
  EXPECT_EQ(scoped, 8u);

  // Every scope value is an object with a single key, here "path" or "url".
  auto texts = [](const std::vector<ScopeValue>& values, const char* key) {
    std::vector<std::string> out;
    for (const auto& value : values) {
      EXPECT_EQ(value.size(), 1u);
      out.push_back(value.at(key).get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(texts(table().command_scopes.at(1).allow, "path"), std::vector<std::string>{"/**"});
  // Scope 2 keeps the order that desktop and remote-tags groups use for their contexts.
  EXPECT_EQ(texts(table().command_scopes.at(2).allow, "url"), (std::vector<std::string>{kMaker, kCourse, kSecond}));
  EXPECT_EQ(texts(table().global_scopes.at("fs").allow, "path"), (std::vector<std::string>{"$RESOURCE", "$RESOURCE/**"}));
  EXPECT_EQ(texts(table().global_scopes.at("opener").allow, "url"),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  for (const auto* scopes : {&table().command_scopes.at(1), &table().command_scopes.at(2), &table().global_scopes.at("fs"),
                             &table().global_scopes.at("opener")})
    EXPECT_TRUE(scopes->deny.empty());
}

// Compiled patterns are held through shared pointers, and EXPECT_EQ compares the addresses. Equal
// pointers mean commands reuse one compiled object rather than each compiling its own.
TEST(AccessTable, GrantsShareTheirCompiledPatterns) {
  const auto& a = table().allowed_commands.at("plugin:window|minimize");
  const auto& b = table().allowed_commands.at("plugin:event|emit");
  EXPECT_EQ(a[1].context.remote, b[1].context.remote);
  EXPECT_EQ(a[0].window_patterns[0], b[0].window_patterns[0]);
}

// Resolution of small capability documents.
class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // One manifest, key "core:things", with three commands. The tests refer to allow- and deny-
    // permissions named after those commands with hyphens for underscores, and to the service
    // "things" in "plugin:things|look". "nested" reaches allow-look through the set "gentle" and
    // brings allow-everywhere with its scope.
    const std::vector<OrderedJson> documents = {OrderedJson::parse(R"({
      "key": "core:things", "commands": ["look", "touch", "break_it"],
      "permissions": [{"identifier": "allow-everywhere", "scope": {"allow": [{"path": "/**"}]}}],
      "sets": [{"identifier": "gentle", "permissions": ["allow-look", "allow-touch"]},
               {"identifier": "nested", "permissions": ["gentle", "allow-everywhere"]}],
      "default": ["allow-look"]})")};
    manifests_ = unwrap(read_permission_documents(documents));
  }

  Result<nlohmann::json> resolve(const std::vector<const char*>& capabilities) const {
    std::vector<OrderedJson> documents;
    for (const char* text : capabilities) documents.push_back(OrderedJson::parse(text));
    // These fill the placeholders in order: "${maker-domain}" takes the first, "${second-domain}"
    // the second and "${course-domain}" the third, as the checks below show.
    const std::vector<std::string> patterns = {"https://*.maker.test/*", "https://*.second.test/*", "https://*.course.test/*"};
    return resolve_capabilities(manifests_, documents, patterns);
  }

  ManifestMap manifests_;
};

TEST_F(Resolution, GroupsPerPermissionScopesAndPlaceholders) {
  auto document = resolve({
      R"({"identifier": "one", "windows": ["*"], "local": true, "remote": {"urls": ["${course-domain}"]},
          "permissions": ["core:things:nested", {"identifier": "core:things:allow-look", "allow": [{"url": "${maker-domain}"}]},
                          "core:things:deny-break-it"]})",
      R"({"identifier": "two", "windows": ["main"], "webviews": ["inner"], "remote": {"urls": ["${second-domain}"]},
          "permissions": ["core:things:default", "core:things:allow-everywhere"]})"});
  ASSERT_TRUE(document) << document.error().message;
  auto table = read_access_table(*document);
  ASSERT_TRUE(table) << table.error().message;

  // Trace: "one" has a local and a remote context. The nested set gives look two grants without
  // scope, and the inline entry gives two with scope 1. "two" has only a remote context, and its
  // default gives one, making 5.
  const auto& look = table->allowed_commands.at("plugin:things|look");
  ASSERT_EQ(look.size(), 5u);  // "one": nested set, scoped entry (2 contexts each); "two": default (1 context)
  EXPECT_TRUE(look[0].context.is_local());
  EXPECT_EQ(look[1].context.remote->text(), "https://*.course.test/*");
  EXPECT_FALSE(look[0].scope_id);
  EXPECT_EQ(look[2].scope_id, 1u);
  EXPECT_EQ(look[3].scope_id, 1u);
  EXPECT_EQ(look[4].window_patterns[0]->text(), "main");
  EXPECT_EQ(look[4].webview_patterns[0]->text(), "inner");
  EXPECT_EQ(look[4].context.remote->text(), "https://*.second.test/*");
  // touch comes only through "nested" in "one": one grant per context. break_it is denied in both
  // contexts, so it is not allowed.
  EXPECT_EQ(table->allowed_commands.at("plugin:things|touch").size(), 2u);
  EXPECT_EQ(table->denied_commands.at("plugin:things|break_it").size(), 2u);
  EXPECT_FALSE(table->allowed_commands.contains("plugin:things|break_it"));
  EXPECT_EQ(table->command_scopes.at(1).allow.at(0).at("url"), "https://*.maker.test/*");
  // A scope in the manifest goes to the service's global scope once, however often it is reached.
  ASSERT_EQ(table->global_scopes.at("things").allow.size(), 1u);
  EXPECT_EQ(table->global_scopes.at("things").allow[0].at("path"), "/**");
}

TEST_F(Resolution, RefusesWhatCannotBeResolved) {
  // Refused in turn: an unknown permission of a known manifest, an unknown manifest, a name
  // without a manifest prefix, an inline entry with an empty allow list, an unknown placeholder,
  // neither local nor remote, no windows, and a permission that is a number.
  const char* faulty[] = {
      R"({"identifier": "x", "windows": ["*"], "local": true, "permissions": ["core:things:allow-nothing"]})",
      R"({"identifier": "x", "windows": ["*"], "local": true, "permissions": ["nomanifest:allow-look"]})",
      R"({"identifier": "x", "windows": ["*"], "local": true, "permissions": ["allow-look"]})",
      R"({"identifier": "x", "windows": ["*"], "local": true, "permissions": [{"identifier": "core:things:allow-everywhere", "allow": []}]})",
      R"({"identifier": "x", "windows": ["*"], "remote": {"urls": ["${nobody}"]}, "permissions": ["core:things:allow-look"]})",
      R"({"identifier": "x", "windows": ["*"], "permissions": ["core:things:allow-look"]})",
      R"({"identifier": "x", "local": true, "permissions": ["core:things:allow-look"]})",
      R"({"identifier": "x", "windows": ["*"], "local": true, "permissions": [42]})",
  };
  for (const char* text : faulty) EXPECT_FALSE(resolve({text})) << text;
  const char* same = R"({"identifier": "x", "windows": ["*"], "local": true, "permissions": []})";
  // Two capabilities with the same identifier are refused together.
  EXPECT_FALSE(resolve({same, same}));
}

TEST(AccessTableDocument, PatternsThatDoNotCompileStopTheBuild) {
  // An unclosed bracket in a window pattern, a relative remote pattern and a scope id that is not
  // a number each refuse the whole table. A valid "?" pattern with an absolute remote pattern is
  // read.
  EXPECT_FALSE(read_access_table(nlohmann::json::parse(R"({"allowed": {"plugin:a|b": [{"windows": ["[main"]}]}})")));
  EXPECT_FALSE(read_access_table(nlohmann::json::parse(R"({"allowed": {"plugin:a|b": [{"windows": ["*"], "remote": "/relative"}]}})")));
  EXPECT_FALSE(read_access_table(nlohmann::json::parse(R"({"commandScopes": {"one": {"allow": []}}})")));
  EXPECT_TRUE(read_access_table(nlohmann::json::parse(R"({"allowed": {"plugin:a|b": [{"windows": ["m?in"], "remote": "https://*.x.test/*"}]}})")));
}

}  // namespace
}  // namespace weft::access
