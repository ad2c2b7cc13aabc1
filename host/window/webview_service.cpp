/*
 * Implements the web-view service's commands as rows of a table sorted by name length, then by
 * text, which handle_command searches by bisection. A row with its own run function (creating or
 * listing web views) runs it directly. Every other row has a reader that turns the call's
 * arguments into a WebviewOp on a worker thread. on_webview then adds the target label, and on the
 * main thread the web view of that label is found and the operation is given a WebviewContext. A
 * failed read or label refuses the call before any main-thread work is made.
 */
#include <cmath>

#include "bridge/arguments.hpp"
#include "window/command_task.hpp"
#include "window/window_arguments.hpp"
#include "window/window_creation.hpp"
#include "window/window_results.hpp"
#include "window/window_service.hpp"

namespace weft::window {

namespace {

using nlohmann::ordered_json;

// What a command does with its web view, on the main thread.
struct WebviewContext {
  // Every field is a reference into the app or the web-view registry, so a context is valid only
  // inside the with_webview callback that builds it.
  shell::App& app;
  platform::WebView& webview;
  const std::string& label;
  const std::string& window_label;
};
using WebviewOp = std::function<CommandResult(WebviewContext&)>;

// The scale of the window that holds the web view.
double window_scale(WebviewContext& c) {
  // Stays 1.0 when no window has that label or its record holds no native window.
  double scale = 1.0;
  c.app.with_window(c.window_label, [&](shell::WindowRecord& record) {
    if (record.window) scale = record.window->scale_factor();
  });
  return scale;
}

template <class T>
weft::Result<T> read_value(const shell::CommandInvocation& invocation,
                              weft::Result<T> (*convert)(const nlohmann::json&)) {
  // Every setter reads its argument from the key "value".
  return bridge::read_argument(invocation, "value", convert);
}

void create_webview_window(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  // Uses the same creation road as create_webview_window in the window service, always with a web
  // view.
  create_window_command(app, invocation, true);
}

void create_webview(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  run_command_task(app, invocation, [](const shell::CommandInvocation& call) -> weft::Result<MainThreadWork> {
    // The arguments are read in the order windowLabel, label, options, and the first failure
    // refuses the call.
    auto window_label = bridge::read_argument(call, "windowLabel", &bridge::to_string_value);
    if (!window_label) return std::unexpected(window_label.error());
    auto label = bridge::read_argument(call, "label", &bridge::to_string_value);
    if (!label) return std::unexpected(label.error());
    auto definition = read_window_options(call);
    if (!definition) return std::unexpected(definition.error());
    return MainThreadWork([window_label = std::move(*window_label), label = std::move(*label),
                           definition = std::move(*definition)](const shell::AppHandle& app) -> CommandResult {
      auto created = create_child_webview(app, window_label, label, definition);
      if (!created) return std::unexpected(created.error());
      return kNull;
    });
  });
}

void get_all_webviews(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  run_command_task(app, invocation, [](const shell::CommandInvocation&) -> weft::Result<MainThreadWork> {
    return MainThreadWork([](const shell::AppHandle& app) -> CommandResult {
      // An empty list when there are no web views. Each entry is written with windowLabel first,
      // then label.
      ordered_json list = ordered_json::array();
      for (const auto& identity : app->webviews())
        list.push_back(ordered_json{{"windowLabel", identity.window_label}, {"label", identity.webview_label}});
      return list;
    });
  });
}

using Reader = weft::Result<WebviewOp> (*)(const shell::CommandInvocation&);

// Reads the operation's arguments and its label (absent, null or empty: the caller's web view);
// the operation then runs on the main thread on the web view of that label.
weft::Result<MainThreadWork> on_webview(Reader read, const shell::CommandInvocation& invocation) {
  // When the call names no label, the caller's own web view is the target.
  return targeted_work(read(invocation), invocation, invocation.webview_label,
                       [](const shell::AppHandle& app, const std::string& target, WebviewOp& op) -> CommandResult {
                         // The result stays "webview not found" unless with_webview finds the
                         // target and runs the callback.
                         CommandResult result = weft::fail("webview not found");
                         app->with_webview(target, [&](platform::WebView& webview, const std::string& window_label) {
                           WebviewContext context{*app, webview, target, window_label};
                           result = op(context);
                         });
                         return result;
                       });
}

// Wraps an operation that takes no arguments, so it fits a row's Reader slot.
template <CommandResult (*Run)(WebviewContext&)>
weft::Result<WebviewOp> plain(const shell::CommandInvocation&) {
  return WebviewOp(Run);
}

CommandResult webview_position(WebviewContext& c) { return position_json(c.webview.position()); }
CommandResult webview_size(WebviewContext& c) { return size_json(c.webview.size()); }

weft::Result<WebviewOp> set_webview_position(const shell::CommandInvocation& invocation) {
  auto value = read_value(invocation, &read_position);
  if (!value) return std::unexpected(value.error());
  return WebviewOp([value = *value](WebviewContext& c) -> CommandResult {
    // The scale is read when the operation runs, from the window that then holds the web view.
    // to_physical converts the value and clamps it to the geometry bounds.
    c.webview.set_position(value.to_physical(window_scale(c)));
    return kNull;
  });
}

weft::Result<WebviewOp> set_webview_size(const shell::CommandInvocation& invocation) {
  auto value = read_value(invocation, &read_size);
  if (!value) return std::unexpected(value.error());
  return WebviewOp([value = *value](WebviewContext& c) -> CommandResult {
    c.webview.set_size(value.to_physical(window_scale(c)));
    return kNull;
  });
}

CommandResult set_webview_focus(WebviewContext& c) {
  c.webview.focus();
  return kNull;
}

weft::Result<WebviewOp> set_webview_zoom(const shell::CommandInvocation& invocation) {
  auto value = read_value(invocation, &bridge::to_f64_value);
  if (!value) return std::unexpected(value.error());
  return WebviewOp([factor = *value](WebviewContext& c) -> CommandResult {
    c.webview.set_zoom(factor);
    return kNull;
  });
}

weft::Result<WebviewOp> set_webview_background_color(const shell::CommandInvocation& invocation) {
  auto value = bridge::read_optional_argument(invocation, "value", &read_rgba);
  if (!value) return std::unexpected(value.error());
  return WebviewOp([rgba = *value](WebviewContext& c) -> CommandResult {
    c.webview.set_background_color(rgba);
    return kNull;
  });
}

template <bool Visible>
CommandResult set_visible(WebviewContext& c) {
  c.webview.set_visible(Visible);
  return kNull;
}

CommandResult webview_close(WebviewContext& c) {
  c.webview.close();
  // The web view is closed first and then removed from the app's registry under its label.
  c.app.remove_webview(c.label);
  return kNull;
}

CommandResult clear_all_browsing_data(WebviewContext& c) {
  c.webview.clear_browsing_data();
  return kNull;
}

CommandResult print(WebviewContext& c) {
  c.webview.print();
  return kNull;
}

// Into the window of that label; nothing happens when there is none.
weft::Result<WebviewOp> reparent(const shell::CommandInvocation& invocation) {
  auto window = bridge::read_argument(invocation, "window", &bridge::to_string_value);
  if (!window) return std::unexpected(window.error());
  return WebviewOp([target = *window](WebviewContext& c) -> CommandResult {
    // Stays null when no window has the label or its record holds no native window; the operation
    // then answers null without moving anything.
    platform::NativeWindow* native = nullptr;
    c.app.with_window(target, [&](shell::WindowRecord& record) { native = record.window.get(); });
    if (!native) return kNull;
    c.webview.reparent(*native);
    // The registry entry moves to the new window only after the native reparent has been done.
    c.app.move_webview(c.label, target);
    return kNull;
  });
}

struct Row {
  std::string_view name;
  // When run is set, the command is handled by that function and read is not used.
  Reader read;  // null: a command without a web view to act on
  void (*run)(const shell::AppHandle&, shell::CommandInvocation&) = nullptr;
};

std::vector<Row> sorted_rows() {
  std::vector<Row> rows = {
      {"create_webview_window", nullptr, &create_webview_window},
      {"create_webview", nullptr, &create_webview},
      {"get_all_webviews", nullptr, &get_all_webviews},
      {"webview_position", &plain<&webview_position>},
      {"webview_size", &plain<&webview_size>},
      {"set_webview_position", &set_webview_position},
      {"set_webview_size", &set_webview_size},
      {"set_webview_focus", &plain<&set_webview_focus>},
      {"set_webview_zoom", &set_webview_zoom},
      {"set_webview_background_color", &set_webview_background_color},
      {"webview_show", &plain<&set_visible<true>>},
      {"webview_hide", &plain<&set_visible<false>>},
      {"webview_close", &plain<&webview_close>},
      {"clear_all_browsing_data", &plain<&clear_all_browsing_data>},
      {"print", &plain<&print>},
      {"reparent", &reparent},
  };
  // This order must match the comparison in find_command_row; otherwise the bisection misses
  // names.
  std::ranges::sort(rows, [](const Row& a, const Row& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return rows;
}

const std::vector<Row>& rows() {
  // Built and sorted once, on first use; a function-local static is initialised only once, even
  // across threads.
  static const std::vector<Row> table = sorted_rows();
  return table;
}

}  // namespace

bool WebviewService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  const Row* row = find_command_row(std::span<const Row>(rows()), invocation.command);
  // False tells the caller that this service has no command of that name.
  if (!row) return false;
  if (row->run) {
    row->run(app, invocation);
    return true;
  }
  run_command_task(app, invocation,
                   [read = row->read](const shell::CommandInvocation& call) { return on_webview(read, call); });
  return true;
}

// Names come out in the table's sorted order, not the order in which they are listed above.
std::vector<std::string_view> WebviewService::command_names() { return command_row_names(std::span<const Row>(rows())); }

}  // namespace weft::window
