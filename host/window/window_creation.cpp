/*
 * Builds native windows and web views from window definitions and wires their events back into the
 * app. create_window first finds the parent, then checks the label and address. It derives
 * WindowAttributes at the primary monitor's scale, lets place_window adjust size and position,
 * creates the native window with its callbacks, and optionally attaches a web view before
 * recording and announcing the result. create_child_webview adds a further web view into an
 * existing window. The callbacks hold only a weak reference to the app, so an event arriving after
 * the app is gone is dropped.
 */
#include "window/window_creation.hpp"

#include <glib.h>

#include <cmath>

#include "bridge/arguments.hpp"
#include "events/event_names.hpp"
#include "events/event_service.hpp"
#include "page_scripts/page_scripts.hpp"
#include "window/command_task.hpp"
#include "window/geometry_bounds.hpp"
#include "window/placement.hpp"

namespace weft::window {

using weft::context::WebviewUrl;
using weft::context::WindowDefinition;
using namespace events::shell_events;

// The label must be valid UTF-8, and each character either alphanumeric by GLib's Unicode rules or
// one of - / : _. "main-1" and "settings/about" pass, "a b" fails at the space. An empty label
// passes, since the loop never runs.
bool is_valid_label(std::string_view label) {
  if (!g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr)) return false;
  for (const char* p = label.data(); p < label.data() + label.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!g_unichar_isalnum(c)) return false;
  }
  return true;
}

weft::Result<std::string> resolve_webview_url(const WebviewUrl& url) {
  std::string resolved;
  // The app start page maps to the base URL itself. Other app paths lose their leading slashes
  // before being appended, so "/assets/x.html" becomes base + "assets/x.html". External addresses
  // pass through unchanged.
  if (url.kind == WebviewUrl::Kind::App && url.value == "index.html") {
    resolved = std::string(kLocalAppBaseUrl);  // the start page is the base URL itself
  } else if (url.kind == WebviewUrl::Kind::App) {
    std::string_view path = url.value;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    resolved = std::string(kLocalAppBaseUrl) + std::string(path);
  } else {
    resolved = url.value;
  }
  // The scheme as the engine reads the address: leading and trailing spaces and control
  // characters are no part of it, and its letter case does not count.
  if (weft::context::url_scheme(resolved) == "data")
    return weft::fail("invalid window url: data URLs are not supported without the `webview-data-url` feature.");
  return resolved;
}

std::filesystem::path webview_data_directory(const weft::context::ApplicationContext& context) {
  // The web view's data lives under GLib's per-user data directory, in a subdirectory named by the
  // configured identifier.
  return std::filesystem::path(g_get_user_data_dir()) / context.config.identifier;
}

namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

// Sizes, limits and the position are held to what the toolkit can take at the scale `s` the
// window is made at (window/geometry_bounds.hpp); a limit the definition leaves out in one
// dimension is the largest side in that dimension.
platform::WindowAttributes window_attributes(const WindowDefinition& d, double s) {
  platform::WindowAttributes a;
  a.title = d.title;
  // The inner size is always set. A minimum is set only when at least one min side is given, with
  // the missing side as 0. A maximum missing one side uses kLargestSide for it.
  a.inner_size = bounded_logical_size({d.width, d.height}, s);
  if (d.min_width || d.min_height)
    a.min_inner_size = bounded_logical_size({d.min_width.value_or(0), d.min_height.value_or(0)}, s);
  if (d.max_width || d.max_height)
    a.max_inner_size = bounded_logical_size({d.max_width.value_or(kLargestSide), d.max_height.value_or(kLargestSide)}, s);
  // A position is set only when both x and y are present; one coordinate alone is ignored.
  if (d.x && d.y) a.position = bounded_logical_position({*d.x, *d.y}, s);
  a.resizable = d.resizable;
  a.maximizable = d.maximizable;
  a.minimizable = d.minimizable;
  a.closable = d.closable;
  a.decorations = d.decorations;
  a.visible = d.visible;
  a.focus = d.focus;
  a.maximized = d.maximized;
  a.fullscreen = d.fullscreen;
  a.transparent = d.transparent;
  a.always_on_top = d.always_on_top;
  a.always_on_bottom = d.always_on_bottom;
  a.skip_taskbar = d.skip_taskbar;
  a.visible_on_all_workspaces = d.visible_on_all_workspaces;
  a.content_protected = d.content_protected;
  a.shadow = d.shadow;
  // Without a theme in the definition, the attribute stays unset.
  if (d.theme) a.theme = *d.theme == weft::context::Theme::Dark ? platform::Theme::Dark : platform::Theme::Light;
  if (d.background_color) {
    const auto& c = *d.background_color;
    a.background_color = std::array<uint8_t, 4>{c.r, c.g, c.b, c.a};
  }
  if (d.window_classname) a.window_class = *d.window_classname;
  return a;
}

// The placement inputs come from the window's attributes, so sizes, limits and position are
// read from the definition once.
PlacementRequest placement_request(const WindowDefinition& d, const platform::WindowAttributes& a) {
  PlacementRequest request;
  request.inner_size = a.inner_size;
  request.min_inner_size = a.min_inner_size;
  request.max_inner_size = a.max_inner_size;
  request.position = a.position;
  request.center = d.center;
  // prevent_overflow: true means a zero margin, a margin object gives its width and height, and
  // false or absent makes no request.
  if (d.prevent_overflow) {
    if (const auto* on = std::get_if<bool>(&*d.prevent_overflow)) {
      if (*on) request.prevent_overflow = platform::PhysicalSize{0, 0};
    } else {
      const auto& margin = std::get<weft::context::PreventOverflowMargin>(*d.prevent_overflow);
      request.prevent_overflow = platform::PhysicalSize{margin.width, margin.height};
    }
  }
  // The decorations flag lets placement take the frame into account.
  request.decorated = a.decorations;
  return request;
}

// What the web view of a definition is made with; the address must be resolved already.
platform::WebViewAttributes webview_attributes(const shell::App& app, const WindowDefinition& definition,
                                               const std::string& window_label, const std::string& webview_label,
                                               std::string url) {
  platform::WebViewAttributes view;
  view.url = std::move(url);
  // Page scripts are chosen per window label and web-view label, so a child web view gets scripts
  // for its own label inside its host window.
  view.document_start_scripts =
      page_scripts::page_scripts_for_webview(app, window_label, webview_label, definition.use_https_scheme);
  view.user_agent = definition.user_agent;
  // Devtools stay off unless the definition asks for them.
  view.devtools = definition.devtools.value_or(false);
  view.javascript_enabled = !definition.javascript_disabled;
  view.zoom_hotkeys_enabled = definition.zoom_hotkeys_enabled;
  view.incognito = definition.incognito;
  view.visible = definition.visible;
  view.drag_drop_enabled = definition.drag_drop_enabled;
  view.proxy_url = definition.proxy_url;
  // The program's own pages (the splash card) are small: painted in software they show
  // sooner and the web process holds no GL context.
  view.hardware_acceleration = definition.url.kind != WebviewUrl::Kind::App;
  // App-scheme pages are marked as the program's own.
  view.own_page = definition.url.kind == WebviewUrl::Kind::App;
  if (definition.background_color) {
    const auto& c = *definition.background_color;
    view.background_color = std::array<uint8_t, 4>{c.r, c.g, c.b, c.a};
  }
  return view;
}

// The web-view checks of the road: the label rule, a free label, a loadable address.
weft::Result<std::string> check_webview(const shell::App& app, const std::string& label, const WebviewUrl& url) {
  // The checks run in order: the label rule, then label uniqueness among web views, then the
  // address. The first failure is returned. On success the result is the resolved address.
  if (!is_valid_label(label)) return weft::fail("runtime error: " + std::string(kLabelRuleText));
  if (app.has_webview(label)) return weft::fail("a webview with label `" + label + "` already exists");
  return resolve_webview_url(url);
}

platform::WebViewCallbacks webview_callbacks(const std::weak_ptr<shell::App>& weak, const std::string& webview_label) {
  platform::WebViewCallbacks callbacks;
  // The weak capture keeps the web view from holding the app alive; a message posted after the app
  // is gone is dropped.
  callbacks.message_posted = [weak, webview_label](platform::PostedMessage message) {
    if (auto strong = weak.lock()) strong->page_message_posted(webview_label, message);
  };
  return callbacks;
}

// The shell's window events, for subscriptions with the window's own target or "Any".
void emit_window_event(const std::weak_ptr<shell::App>& weak, const std::string& label, std::string_view event,
                       const nlohmann::ordered_json& payload) {
  auto app = weak.lock();
  if (!app) return;
  // Without an event service nothing is sent, and the emit result is ignored.
  if (auto events = events::event_service(*app)) (void)events->emit_to_window(label, event, payload);
}

void emit_to_everyone(const shell::AppHandle& app, std::string_view event, const nlohmann::ordered_json& payload) {
  if (auto events = events::event_service(*app)) (void)events->emit(event, payload);
}

platform::WindowCallbacks window_callbacks(const shell::AppHandle& app, const std::string& label,
                                           bool drag_drop_enabled, bool with_webview) {
  std::weak_ptr<shell::App> weak = app;
  platform::WindowCallbacks callbacks;
  // Once the app is gone, closing is allowed. Otherwise events::close_requested decides.
  callbacks.close_requested = [weak, label] {
    auto strong = weak.lock();
    return !strong || events::close_requested(strong, label);
  };
  // The destroyed event is emitted before the app is told to drop the window.
  callbacks.destroyed = [weak, label] {
    emit_window_event(weak, label, kDestroyedEvent, nullptr);
    if (auto strong = weak.lock()) strong->window_destroyed(label);
  };
  callbacks.resized = [weak, label](PhysicalSize size) {
    // Sizes and positions in these payloads are physical pixels, as the platform reports them.
    emit_window_event(weak, label, kResizeEvent, {{"width", size.width}, {"height", size.height}});
  };
  callbacks.moved = [weak, label](PhysicalPosition position) {
    emit_window_event(weak, label, kMoveEvent, {{"x", position.x}, {"y", position.y}});
  };
  callbacks.focus_changed = [weak, label](bool focused) {
    emit_window_event(weak, label, focused ? kFocusEvent : kBlurEvent, nullptr);
  };
  callbacks.scale_changed = [weak, label](double scale, PhysicalSize size) {
    emit_window_event(weak, label, kScaleChangeEvent,
                      {{"scaleFactor", scale}, {"size", {{"width", size.width}, {"height", size.height}}}});
  };
  callbacks.theme_changed = [weak, label](platform::Theme theme) {
    emit_window_event(weak, label, kThemeChangedEvent, theme == platform::Theme::Dark ? "dark" : "light");
  };
  // Without drag-drop enabled no drag callback is installed, so no drag events are emitted for
  // this window.
  if (drag_drop_enabled) {
    callbacks.drag = [weak, label, with_webview](const platform::DragEvent& drag) {
      auto strong = weak.lock();
      if (!strong) return;
      auto events = events::event_service(*strong);
      if (!events) return;
      nlohmann::ordered_json position = {{"x", drag.position.x}, {"y", drag.position.y}};
      std::string_view name;
      nlohmann::ordered_json payload;
      // Enter and Drop send paths and position, Over only the position, and Leave a null payload.
      switch (drag.kind) {
        case platform::DragEvent::Kind::Enter:
          name = kDragEnterEvent;
          payload = {{"paths", drag.paths}, {"position", position}};
          break;
        case platform::DragEvent::Kind::Drop: {
          // The services hear of the drop first: the file-system scope admits the dropped paths.
          shell::RunEvent dropped{shell::RunEvent::Kind::FilesDropped, std::nullopt};
          dropped.dropped_paths = drag.paths;
          strong->dispatch_run_event(dropped);
          name = kDragDropEvent;
          payload = {{"paths", drag.paths}, {"position", position}};
          break;
        }
        case platform::DragEvent::Kind::Over:
          name = kDragOverEvent;
          payload = {{"position", position}};
          break;
        case platform::DragEvent::Kind::Leave:
          name = kDragLeaveEvent;
          break;
      }
      // A web-view window's drag events go to the web-view window of its label.
      if (with_webview) (void)events->emit_to(events::EventTarget::webview_window(label), name, payload);
      else (void)events->emit_to_window(label, name, payload);
    };
  }
  return callbacks;
}

}  // namespace

// The "options" argument is parsed into a definition. A parse error or crossed min/max limits are
// reported as an argument error naming "options" and the command.
weft::Result<WindowDefinition> read_window_options(const shell::CommandInvocation& invocation) {
  auto value = bridge::argument(invocation, "options");
  if (!value) return std::unexpected(value.error());
  auto definition = weft::context::read_window_definition(nlohmann::ordered_json(**value));
  if (!definition) return weft::fail(bridge::argument_error("options", invocation.command, definition.error().message));
  if (size_limits_conflict(*definition))
    return weft::fail(bridge::argument_error("options", invocation.command, kSizeLimitsCause));
  return definition;
}

bool size_limits_conflict(const WindowDefinition& d) {
  // A conflict needs both bounds of the same dimension: min_width 800 with max_width 600
  // conflicts, while min_width 800 alone does not.
  return (d.min_width && d.max_width && *d.min_width > *d.max_width) ||
         (d.min_height && d.max_height && *d.min_height > *d.max_height);
}

weft::Result<void> create_window(const shell::AppHandle& app, const WindowDefinition& definition, bool with_webview) {
  const std::string& label = definition.label;
  platform::Platform& platform = app->platform();

  // The parent window, looked up first.
  platform::NativeWindow* parent = nullptr;
  // An unknown parent label, or a record without a native window, fails before anything is
  // created.
  if (definition.parent) {
    const bool found = app->with_window(*definition.parent, [&](shell::WindowRecord& record) { parent = record.window.get(); });
    if (!found || !parent) return weft::fail("window not found");
  }

  std::string url;
  // With a web view, the label is first checked against existing web views and the address
  // resolved; then it is checked again by rule and against existing windows.
  if (with_webview) {
    auto checked = check_webview(*app, label, definition.url);
    if (!checked) return std::unexpected(checked.error());
    url = std::move(*checked);
  }
  if (!is_valid_label(label)) return weft::fail("runtime error: " + std::string(kLabelRuleText));
  if (app->has_window(label)) return weft::fail("a window with label `" + label + "` already exists");

  const auto primary = platform.primary_monitor();
  // Without a primary monitor the attributes are derived at scale 1.0.
  platform::WindowAttributes attributes = window_attributes(definition, primary ? primary->scale_factor : 1.0);
  attributes.parent = parent;
  const Placement placement = place_window(placement_request(definition, attributes), platform.monitors(), primary,
                                           platform.decorated_frame_extents());
  // Placement works in physical pixels, and its size is turned back into logical units: 1600x1200
  // at scale 2 becomes 800x600.
  if (placement.inner_size)
    attributes.inner_size = {placement.inner_size->width / placement.scale_factor,
                             placement.inner_size->height / placement.scale_factor};
  if (placement.position) attributes.position = placement.position;
  // The app's default icon, when it has one, is given to every new window.
  if (const auto& icon = app->context().default_window_icon)
    attributes.icon = platform::RgbaImage{icon->rgba, icon->width, icon->height};

  // The callbacks are attached at creation, so events from the new window reach the app from the
  // start.
  auto window = platform.create_window(attributes, window_callbacks(app, label, definition.drag_drop_enabled, with_webview));
  if (!window) return weft::fail("runtime error: " + window.error().message);

  shell::WindowRecord record;
  record.label = label;
  if (with_webview) {
    auto view = webview_attributes(*app, definition, label, label, url);
    auto webview = platform.create_webview(**window, view, webview_callbacks(app, label));
    if (!webview) {
      // Nothing is left behind: the window goes without reaching the table or the pages.
      (*window)->destroy();
      return weft::fail("runtime error: " + webview.error().message);
    }
    record.webview_label = label;
    record.webview = std::move(*webview);
    record.webview_url = url;
  }
  // The raw pointer is kept before the window is moved into the record, so focus can still be
  // called after add_window.
  platform::NativeWindow* native = window->get();
  record.window = std::move(*window);
  app->add_window(std::move(record));
  // Focus is requested only for a window that is both visible and meant to take focus.
  if (definition.visible && definition.focus) native->focus();

  // Every listener hears of the window, then of its web view when one was made.
  emit_to_everyone(app, kWindowCreatedEvent, {{"label", label}});
  if (with_webview) emit_to_everyone(app, kWebviewCreatedEvent, {{"label", label}});
  return {};
}

weft::Result<void> create_child_webview(const shell::AppHandle& app, const std::string& window_label,
                                           const std::string& webview_label, const WindowDefinition& definition) {
  platform::NativeWindow* window = nullptr;
  // The host window must exist and hold a native window. Only then is the new web view's label
  // checked and its address resolved.
  if (!app->with_window(window_label, [&](shell::WindowRecord& record) { window = record.window.get(); }) || !window)
    return weft::fail("window not found");
  auto url = check_webview(*app, webview_label, definition.url);
  if (!url) return std::unexpected(url.error());

  auto view = webview_attributes(*app, definition, window_label, webview_label, *url);
  const double s = window->scale_factor();
  // The bounds use the host window's current scale; a missing x or y counts as 0. Example: x 10
  // and width 300 at scale 2 give physical x 20 and width 600.
  view.position = PhysicalPosition{bounded_coordinate(definition.x.value_or(0) * s), bounded_coordinate(definition.y.value_or(0) * s)};
  view.size = PhysicalSize{bounded_side(definition.width * s), bounded_side(definition.height * s)};
  auto webview = app->platform().create_webview(*window, view, webview_callbacks(app, webview_label));
  if (!webview) return weft::fail("runtime error: " + webview.error().message);

  shell::ChildWebviewRecord record;
  record.window_label = window_label;
  record.label = webview_label;
  record.webview = std::move(*webview);
  record.webview_url = *url;
  // The child web view is recorded under its own label together with its host window's label, then
  // announced to everyone.
  app->add_child_webview(std::move(record));
  emit_to_everyone(app, kWebviewCreatedEvent, {{"label", webview_label}});
  return {};
}

void create_window_command(const shell::AppHandle& app, shell::CommandInvocation& invocation, bool with_webview) {
  // The label checks and the creation run together on the main thread, so that two requests
  // for one label cannot both pass the checks.
  run_command_task(app, invocation, [with_webview](const shell::CommandInvocation& call) -> weft::Result<MainThreadWork> {
    // A malformed definition fails here, before any main-thread work is built.
    auto definition = read_window_options(call);
    if (!definition) return std::unexpected(definition.error());
    // The parsed definition is moved into the work, and creation runs there.
    return MainThreadWork([with_webview, definition = std::move(*definition)](const shell::AppHandle& app) -> CommandResult {
      if (auto created = create_window(app, definition, with_webview); !created) return std::unexpected(created.error());
      // A successful creation answers the command with null.
      return kNull;
    });
  });
}

}  // namespace weft::window
