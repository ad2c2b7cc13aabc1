#pragma once
// The one road by which every window of the program is made: the configured window at start-up
// and the windows pages ask for.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "context/window_definition.hpp"
#include "shell/app.hpp"
#include "shell/command_invocation.hpp"

namespace weft::window {

// The base URL of the embedded pages on this platform.
inline constexpr std::string_view kLocalAppBaseUrl = "weft://localhost/";

// Letters and digits of any script, and '-', '/', ':', '_'.
bool is_valid_label(std::string_view label);
inline constexpr std::string_view kLabelRuleText =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// The address a web view loads: external and custom-scheme URLs unchanged, app paths under the
// local base URL. A "data" URL is refused.
weft::Result<std::string> resolve_webview_url(const weft::context::WebviewUrl& url);

// The web engine's profile folder: the local application-data folder joined with the identifier.
std::filesystem::path webview_data_directory(const weft::context::ApplicationContext& context);

// Reads the call's `options` as a window definition and checks its size limits; the error is the
// bridge's argument error for the key.
weft::Result<weft::context::WindowDefinition> read_window_options(const shell::CommandInvocation& invocation);

// The cause of refusing a definition whose minimum size exceeds its maximum in a dimension.
inline constexpr std::string_view kSizeLimitsCause = "the minimum size is larger than the maximum size";
bool size_limits_conflict(const weft::context::WindowDefinition& definition);

// The page commands that create a window from their `options` record, as a task: reads the
// record, then checks and creates the window (and, when `with_webview`, its web view) on the main
// thread and answers null or the refusal.
void create_window_command(const shell::AppHandle& app, shell::CommandInvocation& invocation, bool with_webview);

// Creates the window (and, when `with_webview`, its web view) on the main thread, placed and
// registered under its label. A refused creation leaves nothing behind.
weft::Result<void> create_window(const shell::AppHandle& app, const weft::context::WindowDefinition& definition,
                                    bool with_webview = true);

// Adds a web view labelled `webview_label` to the window `window_label`, at the definition's x, y
// with its width and height (logical pixels), on the main thread.
weft::Result<void> create_child_webview(const shell::AppHandle& app, const std::string& window_label,
                                           const std::string& webview_label,
                                           const weft::context::WindowDefinition& definition);

}  // namespace weft::window
