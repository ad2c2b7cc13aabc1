// The "app" and "path" services answering calls on the fake platform.

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app_path/app_service.hpp"
#include "app_path/path_service.hpp"
#include "fake_app.hpp"
#include "image/image_resource.hpp"

namespace weft::app_path {
namespace {

using nlohmann::json;
using testing::RecordedCall;

// A 2 x 1 icon: an opaque red pixel and a transparent one.
constexpr uint8_t kIconPixels[] = {255, 0, 0, 255, 0, 0, 0, 0};

// Each test gets a fresh fake platform, both services and an app built by SetUp; theme changes go
// to a callback that only records them, so tests can check what was applied and when.
struct ServiceFixture : ::testing::Test {
  platform::fake::FakePlatform platform;
  // Themes passed to the app service's apply callback, in call order; the theme test compares this
  // list to show that each accepted set_app_theme reached the callback once and that a refused
  // call added nothing.
  std::vector<std::optional<AppTheme>> applied_themes;
  std::shared_ptr<AppService> app_service =
      std::make_shared<AppService>([this](std::optional<AppTheme> theme) { applied_themes.push_back(theme); });
  // The path service takes its known folders from this callback, and the fixed data and resource
  // roots make every resolve_directory answer a predictable string.
  std::shared_ptr<PathService> path_service = std::make_shared<PathService>([] {
    KnownFolders folders;
    folders.data = "/home/u/.local/share";
    folders.resource = "/opt/keyloft";
    return folders;
  });
  shell::AppHandle app;

  // Builds a new app over the same platform and services and replaces app, then adds a main
  // webview so call() has its default target; the icon test calls it again with with_icon false.
  void make_app(bool with_icon = true) {
    weft::context::ApplicationContext context;
    context.package.name = "Keyloft";
    // Empty pre-release and build lists, so the version command answers plain 1.5.2.
    context.package.version = {1, 5, 2, {}, {}};
    context.config.identifier = "com.corvandel.app";
    // The icon is given the shared kIconPixels; the icon test then checks that the answered image
    // holds its own copy of these bytes.
    if (with_icon) context.default_window_icon = weft::context::Image{kIconPixels, 2, 1};
    // Both services are registered with the app, but the tests still call handle_command on one
    // service directly and pass this app.
    app = std::make_shared<shell::App>(shell::AppBuilder{}, std::move(context), platform,
                                       std::vector<std::shared_ptr<shell::Service>>{app_service, path_service});
    add_webview("main");
  }

  void SetUp() override { make_app(); }

  // The window and webview share the label, so a call addressed to that label finds this record
  // and its webview resource table.
  void add_webview(const std::string& label) {
    shell::WindowRecord record;
    record.label = label;
    record.window = std::move(*platform.create_window({}, {}));
    record.webview = std::move(*platform.create_webview(*record.window, {}, {}));
    record.webview_label = label;
    app->add_window(std::move(record));
  }

  // Runs a command as if sent from the given webview and drains the fake main loop, so answers
  // posted there arrive before the check; a command that is not claimed or never answered fails
  // the test, but the record is still returned.
  RecordedCall call(shell::Service& service, const std::string& command, json payload = json::object(),
                    const std::string& webview = "main") {
    RecordedCall recorded(command, std::move(payload), webview);
    EXPECT_TRUE(service.handle_command(app, recorded.invocation)) << command;
    // set_app_theme answers only from the main loop, so answered() would be false without this
    // drain.
    platform.loop_.drain();
    EXPECT_TRUE(recorded.answered()) << command;
    return recorded;
  }

  // The successful answer of a call; a failure fails the test.
  json answer(shell::Service& service, const std::string& command, json payload = json::object()) {
    RecordedCall recorded = call(service, command, std::move(payload));
    EXPECT_TRUE(recorded.ok()) << command << ": " << (recorded.answered() ? recorded.value().dump() : "");
    // With no answer at all, a null json is returned, so the caller's comparison fails instead of
    // reading an empty record.
    return recorded.answered() ? recorded.value() : json();
  }

  // The failure text of a call; a success fails the test.
  std::string failure(shell::Service& service, const std::string& command, json payload = json::object()) {
    RecordedCall recorded = call(service, command, std::move(payload));
    EXPECT_FALSE(recorded.ok()) << command;
    // A failure arrives as a JSON string holding the message, which is why the value is read as a
    // string.
    return recorded.answered() ? recorded.value().get<std::string>() : "";
  }

  // Copies out the shared resource table of the webview under label; it stays null if no window
  // has that label.
  std::shared_ptr<shell::ResourceTable> webview_resources(const std::string& label) {
    std::shared_ptr<shell::ResourceTable> table;
    app->with_window(label, [&](shell::WindowRecord& record) { table = record.webview_resources; });
    return table;
  }
};

// Pre-release parts follow a hyphen and build parts a plus, each list joined by dots:
// {2,3,4,{"rc"},{"build","5"}} gives 2.3.4-rc+build.5, and an empty list adds nothing.
TEST(VersionText, AddsPreReleaseAndBuildWhenPresent) {
  EXPECT_EQ(version_text({1, 5, 2, {}, {}}), "1.5.2");
  EXPECT_EQ(version_text({1, 0, 0, {"alpha", "1"}, {}}), "1.0.0-alpha.1");
  EXPECT_EQ(version_text({2, 3, 4, {"rc"}, {"build", "5"}}), "2.3.4-rc+build.5");
  EXPECT_EQ(version_text({0, 1, 0, {}, {"x"}}), "0.1.0+x");
}

// Only the exact word dark, in any letter case, maps to dark; a trailing blank, an unknown word or
// empty text falls back to light and is never an error.
TEST(AppThemeText, DarkInAnyCaseIsDarkAndEverythingElseLight) {
  EXPECT_EQ(app_theme_from_text("DARK"), AppTheme::dark);
  EXPECT_EQ(app_theme_from_text("Dark"), AppTheme::dark);
  EXPECT_EQ(app_theme_from_text("blue"), AppTheme::light);
  EXPECT_EQ(app_theme_from_text("dark "), AppTheme::light);
  EXPECT_EQ(app_theme_from_text(""), AppTheme::light);
}

// Commands with nothing to report answer null, and a wrong type or a missing key is answered as a
// failure text that names the arg and the command.
TEST_F(ServiceFixture, AppAnswersIdentityAndVersions) {
  EXPECT_EQ(answer(*app_service, "name"), "Keyloft");
  EXPECT_EQ(answer(*app_service, "version"), "1.5.2");
  EXPECT_EQ(answer(*app_service, "identifier"), "com.corvandel.app");
  EXPECT_EQ(answer(*app_service, "weft_version"), "0.1.0");
  EXPECT_EQ(answer(*app_service, "fetch_data_store_identifiers"), json::array());
  EXPECT_EQ(answer(*app_service, "app_show"), nullptr);
  EXPECT_EQ(answer(*app_service, "app_hide"), nullptr);
  EXPECT_EQ(answer(*app_service, "set_dock_visibility", {{"visible", true}}), nullptr);
  EXPECT_EQ(answer(*app_service, "remove_data_store", {{"uuid", json::array({1, 2})}}), nullptr);
  EXPECT_EQ(failure(*app_service, "set_dock_visibility", {{"visible", "yes"}}),
            "invalid args `visible` for command `set_dock_visibility`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(failure(*app_service, "remove_data_store"),
            "invalid args `uuid` for command `remove_data_store`: command remove_data_store missing required key uuid");

  // A command this service does not know makes handle_command return false, with no answer.
  RecordedCall unknown("set_badge_label", json::object());
  EXPECT_FALSE(app_service->handle_command(app, unknown.invocation));
}

// The icon comes back as a numeric resource id in the calling webview's table, and every call
// makes a new resource.
TEST_F(ServiceFixture, DefaultWindowIconIsANewCopyInTheCallersTable) {
  add_webview("other");
  json first = answer(*app_service, "default_window_icon");
  json second = answer(*app_service, "default_window_icon");
  ASSERT_TRUE(first.is_number_unsigned() && second.is_number_unsigned());
  EXPECT_NE(first, second);

  auto table = webview_resources("main");
  auto image = table->get_as<image::ImageResource>(first.get<uint32_t>());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 2u);
  EXPECT_EQ(image->height(), 1u);
  EXPECT_EQ(image->rgba(), std::vector<uint8_t>(std::begin(kIconPixels), std::end(kIconPixels)));
  // Equal bytes at a different address: the resource owns a copy and does not point into
  // kIconPixels.
  EXPECT_NE(image->rgba().data(), kIconPixels);
  // The id exists only in the caller's table, not in the other webview's.
  EXPECT_FALSE(webview_resources("other")->get(first.get<uint32_t>()));

  // Each id closes by itself.
  EXPECT_TRUE(table->close(first.get<uint32_t>()));
  EXPECT_FALSE(table->get(first.get<uint32_t>()));
  EXPECT_TRUE(table->get_as<image::ImageResource>(second.get<uint32_t>()));
}

TEST_F(ServiceFixture, DefaultWindowIconIsNullWithoutOneAndRefusedWithoutTheCaller) {
  // No webview is labelled closed; the call is still claimed but answered with an error text, so
  // the value is read directly rather than through failure(), which targets main.
  RecordedCall gone("default_window_icon", json::object(), "closed");
  ASSERT_TRUE(app_service->handle_command(app, gone.invocation));
  EXPECT_EQ(gone.value(), "webview not found");

  // Rebuilding the app without an icon makes the same command answer null instead of failing.
  make_app(false);
  EXPECT_EQ(answer(*app_service, "default_window_icon"), nullptr);
}

// set_app_theme posts its work to the main loop, so both the answer and the callback wait until
// the loop is drained.
TEST_F(ServiceFixture, SetAppThemeAppliesOnTheMainLoopAndAnswersAfterwards) {
  RecordedCall dark("set_app_theme", {{"theme", "DARK"}});
  ASSERT_TRUE(app_service->handle_command(app, dark.invocation));
  EXPECT_FALSE(dark.answered());  // waits for the main loop
  EXPECT_TRUE(applied_themes.empty());
  platform.loop_.drain();
  EXPECT_EQ(dark.value(), nullptr);
  EXPECT_EQ(app_service->app_theme(), AppTheme::dark);

  EXPECT_EQ(answer(*app_service, "set_app_theme", {{"theme", "blue"}}), nullptr);
  EXPECT_EQ(app_service->app_theme(), AppTheme::light);
  // A null theme clears the choice: app_theme() becomes nullopt and the callback receives nullopt
  // too.
  EXPECT_EQ(answer(*app_service, "set_app_theme", {{"theme", nullptr}}), nullptr);
  EXPECT_EQ(app_service->app_theme(), std::nullopt);
  EXPECT_EQ(applied_themes,
            (std::vector<std::optional<AppTheme>>{AppTheme::dark, AppTheme::light, std::nullopt}));

  // A non-string theme is refused while the arguments are parsed, so nothing is posted and the
  // callback list stays at three.
  EXPECT_EQ(failure(*app_service, "set_app_theme", {{"theme", 3}}),
            "invalid args `theme` for command `set_app_theme`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(applied_themes.size(), 3u);
}

// The expected strings show ids 14 and 17 resolved under the data folder plus the app identifier,
// with 17 adding logs, and 11 under the resource folder.
TEST_F(ServiceFixture, ResolveDirectoryJoinsAndKeepsResourcePathsInside) {
  EXPECT_EQ(answer(*path_service, "resolve_directory", {{"directory", 14}}), "/home/u/.local/share/com.corvandel.app");
  EXPECT_EQ(answer(*path_service, "resolve_directory", {{"directory", 17}}),
            "/home/u/.local/share/com.corvandel.app/logs");
  EXPECT_EQ(answer(*path_service, "resolve_directory", {{"directory", 14}, {"path", "store.json"}}),
            "/home/u/.local/share/com.corvandel.app/store.json");
  // For 14 an absolute path is answered as it stands and is not joined to the base.
  EXPECT_EQ(answer(*path_service, "resolve_directory", {{"directory", 14}, {"path", "/etc/x"}}), "/etc/x");
  // For 11 the result stays under the resource folder: each .. becomes a _up_ segment, each . is
  // dropped, and an absolute path is placed under _root_, so ../x/./y gives the resource folder
  // followed by _up_/x/y.
  EXPECT_EQ(answer(*path_service, "resolve_directory", {{"directory", 11}, {"path", "../x/./y"}}),
            "/opt/keyloft/_up_/x/y");
  EXPECT_EQ(answer(*path_service, "resolve_directory", {{"directory", 11}, {"path", "/etc/passwd"}}),
            "/opt/keyloft/_root_/etc/passwd");
  EXPECT_EQ(answer(*path_service, "resolve_directory", {{"directory", 11}, {"path", nullptr}}), "/opt/keyloft");

  // 22 passes argument parsing but has no folder here, so the answer is unknown path; 24 lies past
  // the accepted range of 1 to 23 and fails in parsing.
  EXPECT_EQ(failure(*path_service, "resolve_directory", {{"directory", 22}}), "unknown path");
  EXPECT_EQ(failure(*path_service, "resolve_directory", {{"directory", 24}}),
            "invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one of: 1, 2, 3, "
            "4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23");
  EXPECT_EQ(failure(*path_service, "resolve_directory", {{"directory", 14}, {"path", 5}}),
            "invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a string");
}

// These use the host's own path rules, and resolve starts from the process's current directory, so
// an empty list answers that directory and an absolute part resets the base before .. is folded.
TEST_F(ServiceFixture, PathCommandsWorkInThisMachinesStyle) {
  const std::string current = std::filesystem::current_path().string();
  EXPECT_EQ(answer(*path_service, "resolve", {{"paths", json::array()}}), current);
  EXPECT_EQ(answer(*path_service, "resolve", {{"paths", {"/srv", "a", ".."}}}), "/srv");
  EXPECT_EQ(answer(*path_service, "resolve", {{"paths", {"sub"}}}), current + "/sub");
  // normalize keeps a trailing slash, while join folds b/ and ../c into a/c and answers . for an
  // empty list.
  EXPECT_EQ(answer(*path_service, "normalize", {{"path", "a/b/../c/"}}), "a/c/");
  EXPECT_EQ(answer(*path_service, "join", {{"paths", {"a", "b/", "../c"}}}), "a/c");
  EXPECT_EQ(answer(*path_service, "join", {{"paths", json::array()}}), ".");
  // A bare name has an empty parent, but the root itself has none and fails.
  EXPECT_EQ(answer(*path_service, "dirname", {{"path", "a"}}), "");
  // Only the last extension is answered, without its dot, and a name that starts with a dot has no
  // extension.
  EXPECT_EQ(answer(*path_service, "extname", {{"path", "archive.tar.gz"}}), "gz");
  EXPECT_EQ(answer(*path_service, "basename", {{"path", "dir/file.txt"}, {"ext", ".txt"}}), "file");
  EXPECT_EQ(answer(*path_service, "basename", {{"path", "dir/file.txt"}}), "file.txt");
  EXPECT_EQ(answer(*path_service, "is_absolute", {{"path", "/x"}}), true);
  EXPECT_EQ(answer(*path_service, "is_absolute", {{"path", "x"}}), false);

  EXPECT_EQ(failure(*path_service, "dirname", {{"path", "/"}}), "path does not have a parent");
  EXPECT_EQ(failure(*path_service, "extname", {{"path", ".bashrc"}}), "path does not have an extension");
  EXPECT_EQ(failure(*path_service, "basename", {{"path", "a/.."}}), "path does not have a basename");
  EXPECT_EQ(failure(*path_service, "join", {{"paths", {"a", 1}}}),
            "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(failure(*path_service, "resolve", {{"paths", "a"}}),
            "invalid args `paths` for command `resolve`: invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(failure(*path_service, "normalize"),
            "invalid args `path` for command `normalize`: command normalize missing required key path");

  // sep is not one of this service's commands, so it is not claimed.
  RecordedCall unknown("sep", json::object());
  EXPECT_FALSE(path_service->handle_command(app, unknown.invocation));
}

// Moves into a new temporary directory and deletes it, so reading the current directory fails; the
// old directory is restored right after the call so later tests do not run inside a removed one.
TEST_F(ServiceFixture, ResolveReportsACurrentFolderThatIsGone) {
  const auto before = std::filesystem::current_path();
  char name[] = "/tmp/keyloft-cwd-XXXXXX";
  // mkdtemp replaces the XXXXXX in name in place and returns null on failure.
  ASSERT_NE(mkdtemp(name), nullptr);
  std::filesystem::current_path(name);
  std::filesystem::remove(name);
  const std::string text = failure(*path_service, "resolve", {{"paths", json::array()}});
  std::filesystem::current_path(before);
  // The failure text includes the system's error description and errno 2.
  EXPECT_EQ(text, "failed to read current dir: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace weft::app_path
