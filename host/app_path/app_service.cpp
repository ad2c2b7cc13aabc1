/*
 * Answers the commands of the "app" service. handle_command compares the command name against each
 * known one, replies from the application context or with a fixed value, and returns false for any
 * other name without touching the invocation. The theme is the only state: set_app_theme stores it
 * under theme_mutex_, where app_theme() reads it, then posts the toolkit change to the
 * application's loop, and that task resolves the reply. The default window icon is copied into an
 * image resource kept by the calling webview, and the page receives the number it is kept under.
 */
#include "app_path/app_service.hpp"

#include <nlohmann/json.hpp>

#include "image/kept_images.hpp"
#include "bridge/arguments.hpp"

namespace weft::app_path {

using nlohmann::json;

namespace {

// Puts "." between identifiers but not at either end: {"beta", "2"} gives "beta.2", and an empty
// list gives an empty text.
std::string joined_identifiers(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const std::string& identifier : identifiers) {
    if (!text.empty()) text += '.';
    text += identifier;
  }
  return text;
}

// The value itself, whatever it is: for arguments that are read but not used on this desktop.
weft::Result<json> any_value(const json& value) { return value; }

// Resolves null when the context has no default icon. Otherwise the RGBA bytes are copied into a
// new image resource, which is kept in the resources of the caller's window, and the reply is the
// number keep_image returns.
void answer_default_window_icon(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  const auto& icon = app->context().default_window_icon;
  if (!icon) {
    invocation.reply.resolve(json(nullptr));
    return;
  }
  auto image = std::make_shared<image::ImageResource>(std::vector<uint8_t>(icon->rgba.begin(), icon->rgba.end()),
                                               icon->width, icon->height);
  // Stays empty when no window has the caller's window label or its webview label differs, which
  // is the "webview not found" case; it holds a failed Result when keeping the image failed.
  std::optional<weft::Result<uint32_t>> kept;
  app->with_window(invocation.window_label, [&](shell::WindowRecord& record) {
    if (record.webview_label == invocation.webview_label) kept = image::keep_image(*record.webview_resources, image);
  });
  if (!kept) {
    invocation.reply.reject_text("webview not found");
    return;
  }
  if (!*kept) {
    invocation.reply.reject_text(kept->error().message);
    return;
  }
  invocation.reply.resolve(json(**kept));
}

}  // namespace

// Example: 1.2.3 with pre-release {"beta", "2"} and build {"7"} gives "1.2.3-beta.2+7"; an empty
// part adds neither its "-" nor its "+".
std::string version_text(const weft::context::SemanticVersion& version) {
  std::string text =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + joined_identifiers(version.pre_release);
  if (!version.build_metadata.empty()) text += "+" + joined_identifiers(version.build_metadata);
  return text;
}

std::optional<AppTheme> AppService::app_theme() const {
  // Returns a copy of theme_ taken under the same lock that set_app_theme writes it under.
  std::lock_guard lock(theme_mutex_);
  return theme_;
}

void AppService::set_app_theme(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  // An argument that cannot be read rejects the call. An empty result means no theme, which clears
  // the stored theme and hands the applier an empty optional.
  auto text = bridge::read_optional_argument(invocation, "theme", bridge::to_string_value);
  if (!text) {
    invocation.reply.reject_text(text.error().message);
    return;
  }
  std::optional<AppTheme> theme;
  // Any text other than "dark" in any case gives the light theme, so an unknown name never fails
  // the call.
  if (*text) theme = app_theme_from_text(**text);
  {
    std::lock_guard lock(theme_mutex_);
    theme_ = theme;
  }
  // The toolkit is touched on the main thread only; the call is answered once the theme is set.
  app->loop().post([apply = apply_theme_, theme, reply = invocation.reply]() mutable {
    if (apply) apply(theme);
    reply.resolve(json(nullptr));
  });
}

// Returns true for every command of this service, whether its reply resolved or rejected.
bool AppService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  const std::string& command = invocation.command;
  const auto& context = app->context();
  if (command == "name") {
    invocation.reply.resolve(json(context.package.name));
  } else if (command == "version") {
    invocation.reply.resolve(json(version_text(context.package.version)));
  } else if (command == "identifier") {
    invocation.reply.resolve(json(context.config.identifier));
  } else if (command == "weft_version") {
    invocation.reply.resolve(json(kWeftVersion));
  } else if (command == "default_window_icon") {
    answer_default_window_icon(app, invocation);
  } else if (command == "set_app_theme") {
    set_app_theme(app, invocation);
  } else if (command == "app_show" || command == "app_hide") {
    // Answered with null and no effect on this desktop.
    invocation.reply.resolve(json(nullptr));
  } else if (command == "set_dock_visibility") {
    // The argument is still read, so a value that to_bool_value refuses rejects the call even
    // though the value itself is unused.
    auto visible = bridge::read_argument(invocation, "visible", bridge::to_bool_value);
    if (visible) invocation.reply.resolve(json(nullptr));
    else invocation.reply.reject_text(visible.error().message);
  } else if (command == "fetch_data_store_identifiers") {
    // No data stores exist here, so the list is always empty.
    invocation.reply.resolve(json::array());
  } else if (command == "remove_data_store") {
    // any_value accepts every JSON value, so any rejection comes from read_argument itself.
    auto uuid = bridge::read_argument<json>(invocation, "uuid", any_value);
    if (uuid) invocation.reply.resolve(json(nullptr));
    else invocation.reply.reject_text(uuid.error().message);
  } else {
    return false;
  }
  return true;
}

}  // namespace weft::app_path
