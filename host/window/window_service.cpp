/*
 * Dispatches the window commands of the bridge by name. A static table pairs each command name
 * with a reader that parses the invocation's arguments into a WindowOp. on_window then runs that
 * op on the main thread against the record of the target window. The generic readers plain,
 * with_value and with_optional_value are built from template arguments: a converter for the
 * argument and a run function. set_icon and monitor_from_point have readers of their own, while
 * "create" and "get_all_windows" have none and are handled directly in handle_command. Queries
 * answer with JSON values; actions and setters answer null.
 */
#include "window/window_service.hpp"

#include <cmath>

#include "bridge/arguments.hpp"
#include "image/js_image.hpp"
#include "shell/caller_resources.hpp"
#include "window/command_task.hpp"
#include "window/placement.hpp"
#include "window/window_arguments.hpp"
#include "window/window_creation.hpp"
#include "window/window_results.hpp"

namespace weft::window {

namespace {

using nlohmann::ordered_json;
using platform::NativeWindow;
using platform::WindowFlag;

// What a command does with its window, on the main thread.
struct WindowContext {
  // These references come from inside with_window and are valid only for the duration of the op
  // call.
  shell::App& app;
  shell::WindowRecord& record;
  NativeWindow& window;
};
using WindowOp = std::function<CommandResult(WindowContext&)>;
using Reader = weft::Result<WindowOp> (*)(const shell::CommandInvocation&);

// Reads the operation's arguments and its label (absent, null or empty: the caller's window);
// the operation then runs on the main thread on the window of that label.
weft::Result<MainThreadWork> on_window(Reader read, const shell::CommandInvocation& invocation) {
  // The reader parses arguments before the op is queued. On the main thread the op runs inside
  // with_window, and if the label has no record or the record has no native window, the preset
  // "window not found" result is returned.
  return targeted_work(read(invocation), invocation, invocation.window_label,
                       [](const shell::AppHandle& app, const std::string& target, WindowOp& op) -> CommandResult {
                         CommandResult result = weft::fail("window not found");
                         app->with_window(target, [&](shell::WindowRecord& record) {
                           if (!record.window) return;
                           WindowContext context{*app, record, *record.window};
                           result = op(context);
                         });
                         return result;
                       });
}

// A command whose only argument is the label.
template <CommandResult (*Run)(WindowContext&)>
weft::Result<WindowOp> plain(const shell::CommandInvocation&) {
  // Besides the label, which on_window handles, the invocation is not read.
  return WindowOp(Run);
}

// A required `value`, read with `Convert`, handed to `Run`.
template <class T, weft::Result<T> (*Convert)(const nlohmann::json&), CommandResult (*Run)(WindowContext&, const T&)>
weft::Result<WindowOp> with_value(const shell::CommandInvocation& invocation) {
  // The converted argument is moved into the op, so the main-thread run does not read the
  // invocation again.
  auto value = bridge::read_argument(invocation, "value", Convert);
  if (!value) return std::unexpected(value.error());
  return WindowOp([value = std::move(*value)](WindowContext& c) { return Run(c, value); });
}

// An optional `value` (absent or null: none).
template <class T, weft::Result<T> (*Convert)(const nlohmann::json&),
          CommandResult (*Run)(WindowContext&, const std::optional<T>&)>
weft::Result<WindowOp> with_optional_value(const shell::CommandInvocation& invocation) {
  // An absent or null `value` reaches Run as an empty optional.
  auto value = bridge::read_optional_argument(invocation, "value", Convert);
  if (!value) return std::unexpected(value.error());
  return WindowOp([value = std::move(*value)](WindowContext& c) { return Run(c, value); });
}

// ---- queries

template <WindowFlag F>
CommandResult query_flag(WindowContext& c) {
  // The flag is answered as a JSON bool.
  return ordered_json(c.window.flag(F));
}

CommandResult inner_position(WindowContext& c) { return position_json(c.window.inner_position()); }
CommandResult outer_position(WindowContext& c) { return position_json(c.window.outer_position()); }
CommandResult inner_size(WindowContext& c) { return size_json(c.window.inner_size()); }
CommandResult outer_size(WindowContext& c) { return size_json(c.window.outer_size()); }
CommandResult scale_factor(WindowContext& c) { return ordered_json(c.window.scale_factor()); }
CommandResult title(WindowContext& c) { return ordered_json(c.window.title()); }
CommandResult theme(WindowContext& c) { return ordered_json(theme_text(c.window.theme())); }

CommandResult cursor_position(WindowContext& c) {
  auto at = c.app.platform().cursor_position();
  if (!at) return weft::fail("runtime error: failed to get cursor position");
  // The cursor coordinates are sent as doubles.
  return ordered_json{{"x", static_cast<double>(at->x)}, {"y", static_cast<double>(at->y)}};
}

CommandResult current_monitor(WindowContext& c) { return optional_monitor_json(c.window.current_monitor()); }
CommandResult primary_monitor(WindowContext& c) { return optional_monitor_json(c.app.platform().primary_monitor()); }

CommandResult available_monitors(WindowContext& c) {
  ordered_json list = ordered_json::array();
  // With no monitors the answer is an empty array.
  for (const auto& monitor : c.app.platform().monitors()) list.push_back(monitor_json(monitor));
  return list;
}

weft::Result<WindowOp> monitor_from_point(const shell::CommandInvocation& invocation) {
  auto x = bridge::read_argument(invocation, "x", &bridge::to_f64_value);
  if (!x) return std::unexpected(x.error());
  auto y = bridge::read_argument(invocation, "y", &bridge::to_f64_value);
  if (!y) return std::unexpected(y.error());
  // Cut to whole pixels.
  const auto px = static_cast<int64_t>(std::trunc(*x)), py = static_cast<int64_t>(std::trunc(*y));
  // std::trunc cuts toward zero: x 10.9 becomes 10, and -0.5 becomes 0.
  return WindowOp([px, py](WindowContext& c) -> CommandResult {
    return optional_monitor_json(monitor_at_point(c.app.platform().monitors(), px, py));
  });
}

// ---- actions

template <WindowFlag F, bool On>
CommandResult set_state(WindowContext& c) {
  c.window.set_flag(F, On);
  return kNull;
}

CommandResult toggle_maximize(WindowContext& c) {
  // The new state is the opposite of the maximized flag read at this moment.
  c.window.set_flag(WindowFlag::Maximized, !c.window.flag(WindowFlag::Maximized));
  return kNull;
}

// The drag region's double click: only a window that can be resized toggles.
CommandResult internal_toggle_maximize(WindowContext& c) {
  if (c.window.flag(WindowFlag::Resizable)) toggle_maximize(c);
  return kNull;
}

// A hidden or minimised window is not brought forward; one that has the focus already stays.
CommandResult set_focus(WindowContext& c) {
  if (!c.window.flag(WindowFlag::Visible) || c.window.flag(WindowFlag::Minimized)) return kNull;
  if (c.window.flag(WindowFlag::Focused)) return kNull;
  c.window.focus();
  return kNull;
}

CommandResult center(WindowContext& c) {
  // Fails when the window has no current monitor. Otherwise the outer size is centred in that
  // monitor's work area.
  auto monitor = c.window.current_monitor();
  if (!monitor) return weft::fail("runtime error: failed to get monitor");
  // The outer frame is what the manager shows of the window, frame included.
  c.window.set_outer_position(center_on_work_area(c.window.outer_size(), monitor->work_area));
  return kNull;
}

CommandResult close(WindowContext& c) {
  c.window.close();
  return kNull;
}

CommandResult destroy(WindowContext& c) {
  c.window.destroy();
  return kNull;
}

CommandResult start_dragging(WindowContext& c) {
  c.window.start_dragging();
  return kNull;
}

// ---- setters

template <WindowFlag F>
CommandResult set_switch(WindowContext& c, const bool& on) {
  c.window.set_flag(F, on);
  return kNull;
}

CommandResult set_title(WindowContext& c, const std::string& text) {
  // A failing set_title passes the platform's message on.
  if (auto set = c.window.set_title(text); !set) return weft::fail("runtime error: " + set.error().message);
  return kNull;
}

CommandResult set_size(WindowContext& c, const SizeArgument& size) {
  // The scale is read when the op runs on the main thread, so a logical size follows the window's
  // current scale.
  c.window.set_inner_size(size.to_physical(c.window.scale_factor()));
  return kNull;
}

std::optional<platform::PhysicalSize> physical_limit(WindowContext& c, const std::optional<SizeArgument>& size) {
  // An absent limit is handed on as nullopt, so the window receives no size for it.
  if (!size) return std::nullopt;
  return size->to_physical(c.window.scale_factor());
}

CommandResult set_min_size(WindowContext& c, const std::optional<SizeArgument>& size) {
  c.window.set_min_inner_size(physical_limit(c, size));
  return kNull;
}

CommandResult set_max_size(WindowContext& c, const std::optional<SizeArgument>& size) {
  c.window.set_max_inner_size(physical_limit(c, size));
  return kNull;
}

CommandResult set_size_constraints(WindowContext& c, const std::optional<SizeConstraints>& constraints) {
  const double s = c.window.scale_factor();
  std::optional<platform::PhysicalSize> min, max;
  // Missing min sides become 0 and missing max sides kUnlimited. Example: {maxWidth:{Logical:500}}
  // at scale 2 gives max {1000, kUnlimited} and no min. Null constraints pass nullopt for both.
  if (constraints && (constraints->min_width || constraints->min_height))
    min = platform::PhysicalSize{constraints->min_width ? constraints->min_width->to_physical(s) : 0,
                                 constraints->min_height ? constraints->min_height->to_physical(s) : 0};
  constexpr uint32_t kUnlimited = 1u << 24;
  if (constraints && (constraints->max_width || constraints->max_height))
    max = platform::PhysicalSize{constraints->max_width ? constraints->max_width->to_physical(s) : kUnlimited,
                                 constraints->max_height ? constraints->max_height->to_physical(s) : kUnlimited};
  // Both limits are set on every call, so a bound left out of the constraints is handed on as
  // nullopt.
  c.window.set_min_inner_size(min);
  c.window.set_max_inner_size(max);
  return kNull;
}

CommandResult set_position(WindowContext& c, const PositionArgument& position) {
  // The position applies to the outer frame.
  c.window.set_outer_position(position.to_physical(c.window.scale_factor()));
  return kNull;
}

CommandResult set_cursor_position(WindowContext& c, const PositionArgument& position) {
  c.window.set_cursor_position(position.to_physical(c.window.scale_factor()));
  return kNull;
}

CommandResult set_cursor_icon(WindowContext& c, const std::string& name) {
  // An unknown cursor name shows the default cursor instead of failing.
  c.window.set_cursor_icon(cursor_icon_from_name(name));
  return kNull;
}

CommandResult set_theme(WindowContext& c, const std::optional<platform::Theme>& theme) {
  c.window.set_theme(theme);
  return kNull;
}

CommandResult set_background_color(WindowContext& c, const std::optional<std::array<uint8_t, 4>>& rgba) {
  c.window.set_background_color(rgba);
  return kNull;
}

CommandResult request_user_attention(WindowContext& c, const std::optional<platform::UserAttention>& attention) {
  c.window.request_user_attention(attention);
  return kNull;
}

CommandResult start_resize_dragging(WindowContext& c, const platform::ResizeDirection& direction) {
  c.window.start_resize_dragging(direction);
  return kNull;
}

// Setters with no counterpart on this platform: the argument is read in full, and the call
// succeeds without changing the window.
template <class T>
CommandResult accepted(WindowContext&, const T&) {
  // The value has already been read and checked by its converter; the window itself is not
  // touched.
  return kNull;
}

weft::Result<int64_t> to_i64_value(const nlohmann::json& value) {
  // An unsigned value above INT64_MAX fails with its own text, e.g. 9223372036854775808.
  // Non-integers, floats included, fail as an invalid type.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    return weft::fail("invalid value: integer `" + value.dump() + "`, expected i64");
  if (!value.is_number_integer()) return weft::fail(bridge::invalid_type(value, "i64"));
  return value.get<int64_t>();
}

weft::Result<TitleBarStyle> to_title_bar_style(const nlohmann::json& value) {
  auto text = bridge::to_string_value(value);
  if (!text) return std::unexpected(text.error());
  // Once the value is a string, this cannot fail: unknown style names give Visible.
  return title_bar_style_from_name(*text);
}

weft::Result<bool> to_effects(const nlohmann::json& value) {
  // Valid effects yield `true`; the effects themselves are not kept.
  if (auto read = read_effects(value); !read) return std::unexpected(read.error());
  return true;
}

// The icon: the image is resolved among the calling page's images.
weft::Result<WindowOp> set_icon(const shell::CommandInvocation& invocation) {
  auto image = bridge::read_argument(invocation, "value", &image::read_js_image);
  if (!image) return std::unexpected(image.error());
  // The op captures only the caller's window and web-view labels, in a fresh invocation.
  shell::CommandInvocation caller;
  caller.window_label = invocation.window_label;
  caller.webview_label = invocation.webview_label;
  return WindowOp([image = std::move(*image), caller = std::move(caller)](WindowContext& c) -> CommandResult {
    // The image is resolved on the main thread against the caller's web-view resources. With no
    // caller tables an empty table is used, so resource references cannot resolve.
    const auto tables = shell::caller_resources(c.app, caller);
    const shell::ResourceTable empty;
    auto resolved = image::resolve_js_image(image, tables ? *tables->webview : empty);
    if (!resolved) return std::unexpected(resolved.error());
    const auto& icon = **resolved;
    c.window.set_icon(platform::RgbaImage{icon.rgba(), icon.width(), icon.height()});
    return kNull;
  });
}

// ---- the table

struct Row {
  std::string_view name;
  // A null reader marks a command that handle_command runs without a target window.
  Reader read;
};

template <WindowFlag F>
constexpr Row switch_row(std::string_view name) {
  // Each switch row reads a required bool `value` and sets flag F to it.
  return {name, &with_value<bool, &bridge::to_bool_value, &set_switch<F>>};
}

std::vector<Row> sorted_rows() {
  using F = WindowFlag;
  std::vector<Row> rows = {
      {"is_always_on_top", &plain<&query_flag<F::AlwaysOnTop>>},
      {"is_closable", &plain<&query_flag<F::Closable>>},
      {"is_decorated", &plain<&query_flag<F::Decorated>>},
      {"is_enabled", &plain<&query_flag<F::Enabled>>},
      {"is_focused", &plain<&query_flag<F::Focused>>},
      {"is_fullscreen", &plain<&query_flag<F::Fullscreen>>},
      {"is_maximizable", &plain<&query_flag<F::Maximizable>>},
      {"is_maximized", &plain<&query_flag<F::Maximized>>},
      {"is_minimizable", &plain<&query_flag<F::Minimizable>>},
      {"is_minimized", &plain<&query_flag<F::Minimized>>},
      {"is_resizable", &plain<&query_flag<F::Resizable>>},
      {"is_visible", &plain<&query_flag<F::Visible>>},
      {"inner_position", &plain<&inner_position>},
      {"outer_position", &plain<&outer_position>},
      {"inner_size", &plain<&inner_size>},
      {"outer_size", &plain<&outer_size>},
      {"scale_factor", &plain<&scale_factor>},
      {"cursor_position", &plain<&cursor_position>},
      {"title", &plain<&title>},
      {"theme", &plain<&theme>},
      {"current_monitor", &plain<&current_monitor>},
      {"primary_monitor", &plain<&primary_monitor>},
      {"monitor_from_point", &monitor_from_point},
      {"available_monitors", &plain<&available_monitors>},
      {"show", &plain<&set_state<F::Visible, true>>},
      {"hide", &plain<&set_state<F::Visible, false>>},
      {"minimize", &plain<&set_state<F::Minimized, true>>},
      {"unminimize", &plain<&set_state<F::Minimized, false>>},
      {"maximize", &plain<&set_state<F::Maximized, true>>},
      {"unmaximize", &plain<&set_state<F::Maximized, false>>},
      {"toggle_maximize", &plain<&toggle_maximize>},
      {"internal_toggle_maximize", &plain<&internal_toggle_maximize>},
      {"set_focus", &plain<&set_focus>},
      {"center", &plain<&center>},
      {"close", &plain<&close>},
      {"destroy", &plain<&destroy>},
      {"start_dragging", &plain<&start_dragging>},
      switch_row<F::Resizable>("set_resizable"),
      switch_row<F::Maximizable>("set_maximizable"),
      switch_row<F::Minimizable>("set_minimizable"),
      switch_row<F::Closable>("set_closable"),
      switch_row<F::Decorated>("set_decorations"),
      switch_row<F::Shadow>("set_shadow"),
      switch_row<F::AlwaysOnTop>("set_always_on_top"),
      switch_row<F::AlwaysOnBottom>("set_always_on_bottom"),
      switch_row<F::ContentProtected>("set_content_protected"),
      switch_row<F::Fullscreen>("set_fullscreen"),
      switch_row<F::SkipTaskbar>("set_skip_taskbar"),
      switch_row<F::CursorGrab>("set_cursor_grab"),
      switch_row<F::CursorVisible>("set_cursor_visible"),
      switch_row<F::IgnoreCursorEvents>("set_ignore_cursor_events"),
      switch_row<F::VisibleOnAllWorkspaces>("set_visible_on_all_workspaces"),
      switch_row<F::Enabled>("set_enabled"),
      {"set_title", &with_value<std::string, &bridge::to_string_value, &set_title>},
      {"set_size", &with_value<SizeArgument, &read_size, &set_size>},
      {"set_min_size", &with_optional_value<SizeArgument, &read_size, &set_min_size>},
      {"set_max_size", &with_optional_value<SizeArgument, &read_size, &set_max_size>},
      {"set_size_constraints", &with_optional_value<SizeConstraints, &read_size_constraints, &set_size_constraints>},
      {"set_position", &with_value<PositionArgument, &read_position, &set_position>},
      {"set_cursor_position", &with_value<PositionArgument, &read_position, &set_cursor_position>},
      {"set_cursor_icon", &with_value<std::string, &bridge::to_string_value, &set_cursor_icon>},
      {"set_icon", &set_icon},
      {"set_overlay_icon", &with_optional_value<image::JsImage, &image::read_js_image, &accepted<std::optional<image::JsImage>>>},
      {"set_badge_count", &with_optional_value<int64_t, &to_i64_value, &accepted<std::optional<int64_t>>>},
      {"set_progress_bar", &with_value<ProgressBarState, &read_progress_bar, &accepted<ProgressBarState>>},
      {"set_theme", &with_optional_value<platform::Theme, &read_theme, &set_theme>},
      {"set_title_bar_style", &with_value<TitleBarStyle, &to_title_bar_style, &accepted<TitleBarStyle>>},
      {"set_effects", &with_optional_value<bool, &to_effects, &accepted<std::optional<bool>>>},
      {"set_background_color",
       &with_optional_value<std::array<uint8_t, 4>, &read_rgba, &set_background_color>},
      {"request_user_attention",
       &with_optional_value<platform::UserAttention, &read_user_attention, &request_user_attention>},
      {"start_resize_dragging",
       &with_value<platform::ResizeDirection, &read_resize_direction, &start_resize_dragging>},
  };
  // "create" and "get_all_windows" take no label; they are rows without a reader.
  rows.push_back({"create", nullptr});
  rows.push_back({"get_all_windows", nullptr});
  // Rows are ordered by name length, then by text: "hide" precedes "show", and both precede
  // "close". This is the order find_command_row and command_row_names receive.
  std::ranges::sort(rows, [](const Row& a, const Row& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return rows;
}

const std::vector<Row>& rows() {
  // Built on first use. C++ initialises a function-local static only once, even with concurrent
  // first calls.
  static const std::vector<Row> table = sorted_rows();
  return table;
}

void get_all_windows(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  run_command_task(app, invocation, [](const shell::CommandInvocation&) -> weft::Result<MainThreadWork> {
    // Takes no label and answers with the app's window labels as a JSON array.
    return MainThreadWork([](const shell::AppHandle& app) -> CommandResult { return ordered_json(app->window_labels()); });
  });
}

}  // namespace

bool WindowService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  // An unknown command returns false and leaves the invocation untouched.
  const Row* row = find_command_row(std::span<const Row>(rows()), invocation.command);
  if (!row) return false;
  if (row->name == "create") {
    // The "create" command here always makes a window without a web view.
    create_window_command(app, invocation, false);
  } else if (row->name == "get_all_windows") {
    get_all_windows(app, invocation);
  } else {
    // Every other row runs as a command task that parses with the row's reader and then applies
    // the op to the target window.
    run_command_task(app, invocation,
                     [read = row->read](const shell::CommandInvocation& call) { return on_window(read, call); });
  }
  return true;
}

// The names come from the same sorted table that dispatch uses.
std::vector<std::string_view> WindowService::command_names() { return command_row_names(std::span<const Row>(rows())); }

}  // namespace weft::window
