#include "window/window_creation.hpp"

#include <glib.h>

#include "events/event_service.hpp"
#include "page_scripts/page_scripts.hpp"
#include "window/placement.hpp"

namespace weft::window {

using keyloft::context::WebviewUrl;
using keyloft::context::WindowDefinition;

bool is_valid_label(std::string_view label) {
  if (!g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr)) return false;
  for (const char* p = label.data(); p < label.data() + label.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!g_unichar_isalnum(c)) return false;
  }
  return true;
}

keyloft::Result<std::string> resolve_webview_url(const WebviewUrl& url) {
  std::string resolved;
  if (url.kind == WebviewUrl::Kind::App && url.value == "index.html") {
    resolved = std::string(kLocalAppBaseUrl);  // the start page is the base URL itself
  } else if (url.kind == WebviewUrl::Kind::App) {
    std::string_view path = url.value;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    resolved = std::string(kLocalAppBaseUrl) + std::string(path);
  } else {
    resolved = url.value;
  }
  if (resolved.size() >= 5 && g_ascii_strncasecmp(resolved.c_str(), "data:", 5) == 0)
    return keyloft::fail("invalid window url: data URLs are not supported without the `webview-data-url` feature.");
  return resolved;
}

std::filesystem::path webview_data_directory(const keyloft::context::ApplicationContext& context) {
  return std::filesystem::path(g_get_user_data_dir()) / context.config.identifier;
}

namespace {

platform::WindowAttributes window_attributes(const WindowDefinition& d) {
  platform::WindowAttributes a;
  a.title = d.title;
  a.inner_size = {d.width, d.height};
  if (d.min_width || d.min_height)
    a.min_inner_size = platform::LogicalSize{d.min_width.value_or(0), d.min_height.value_or(0)};
  if (d.max_width || d.max_height)
    a.max_inner_size = platform::LogicalSize{d.max_width.value_or(1e9), d.max_height.value_or(1e9)};
  if (d.x && d.y) a.position = platform::LogicalPosition{*d.x, *d.y};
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
  a.shadow = d.shadow;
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
  if (d.prevent_overflow) {
    if (const auto* on = std::get_if<bool>(&*d.prevent_overflow)) {
      if (*on) request.prevent_overflow = platform::PhysicalSize{0, 0};
    } else {
      const auto& margin = std::get<keyloft::context::PreventOverflowMargin>(*d.prevent_overflow);
      request.prevent_overflow = platform::PhysicalSize{margin.width, margin.height};
    }
  }
  request.decorated = a.decorations;
  return request;
}

}  // namespace

keyloft::Result<void> create_window(const shell::AppHandle& app, const WindowDefinition& definition, bool with_webview) {
  const std::string& label = definition.label;
  platform::WebViewAttributes view;
  if (with_webview) {
    if (!is_valid_label(label)) return keyloft::fail("runtime error: " + std::string(kLabelRuleText));
    if (app->has_webview(label)) return keyloft::fail("a webview with label `" + label + "` already exists");
    auto url = resolve_webview_url(definition.url);
    if (!url) return std::unexpected(url.error());
    view.url = *url;
    view.document_start_scripts = page_scripts::page_scripts_for_webview(*app, label, label, definition.use_https_scheme);
    view.user_agent = definition.user_agent;
    view.devtools = definition.devtools.value_or(false);
    view.javascript_enabled = !definition.javascript_disabled;
    view.zoom_hotkeys_enabled = definition.zoom_hotkeys_enabled;
    view.incognito = definition.incognito;
    view.visible = definition.visible;
    view.drag_drop_enabled = definition.drag_drop_enabled;
    if (definition.background_color) {
      const auto& c = *definition.background_color;
      view.background_color = std::array<uint8_t, 4>{c.r, c.g, c.b, c.a};
    }
  }
  if (!is_valid_label(label)) return keyloft::fail("runtime error: " + std::string(kLabelRuleText));
  if (app->has_window(label)) return keyloft::fail("a window with label `" + label + "` already exists");

  platform::Platform& platform = app->platform();
  platform::WindowAttributes attributes = window_attributes(definition);
  const Placement placement = place_window(placement_request(definition, attributes), platform.monitors(),
                                           platform.primary_monitor(), platform.decorated_frame_extents());
  if (placement.inner_size)
    attributes.inner_size = {placement.inner_size->width / placement.scale_factor,
                             placement.inner_size->height / placement.scale_factor};
  if (placement.position) attributes.position = placement.position;
  if (const auto& icon = app->context().default_window_icon)
    attributes.icon = platform::RgbaImage{icon->rgba, icon->width, icon->height};

  std::weak_ptr<shell::App> weak = app;
  platform::WindowCallbacks callbacks;
  callbacks.close_requested = [weak, label] {
    auto strong = weak.lock();
    return !strong || events::close_requested(strong, label);
  };
  callbacks.destroyed = [weak, label] {
    if (auto strong = weak.lock()) strong->window_destroyed(label);
  };
  auto window = platform.create_window(attributes, std::move(callbacks));
  if (!window) return keyloft::fail("runtime error: " + window.error().message);

  shell::WindowRecord record;
  record.label = label;
  if (with_webview) {
    platform::WebViewCallbacks webview_callbacks;
    webview_callbacks.message_posted = [weak, label](std::string text) {
      if (auto strong = weak.lock()) strong->page_message_posted(label, text);
    };
    auto webview = platform.create_webview(**window, view, std::move(webview_callbacks));
    if (!webview) return keyloft::fail("runtime error: failed to create webview: " + webview.error().message);
    record.webview_label = label;
    record.webview = std::move(*webview);
  }
  record.window = std::move(*window);
  app->add_window(std::move(record));
  return {};
}

}  // namespace weft::window
