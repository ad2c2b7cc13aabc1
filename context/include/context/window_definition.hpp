#pragma once
// The window definition: the record that describes one window and its web view, used for the
// configured windows and for every window a page asks for, and its reading from JSON.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "context/color.hpp"

namespace weft::context {

inline constexpr std::string_view kDefaultWindowTitle = "Weft";

// The address a web view shows.
struct WebviewUrl {
  enum class Kind {
    External,        // an absolute http or https URL, loaded as it is
    CustomProtocol,  // an absolute URL of any other scheme, loaded as it is
    App,             // a path inside the embedded page tree
  };
  Kind kind = Kind::App;
  std::string value;  // the URL text, or the app path
  friend bool operator==(const WebviewUrl&, const WebviewUrl&) = default;
};

// An absolute URL whose scheme is http or https is External, an absolute URL of another scheme is
// CustomProtocol, anything else is an App path. The value keeps the text unchanged.
WebviewUrl classify_url(std::string_view text);

// The lower-cased scheme of a text that parses as an absolute URL, read as classify_url reads it
// (leading and trailing spaces and control characters are no part of the URL); none otherwise.
std::optional<std::string> url_scheme(std::string_view text);

// The margin that the overflow limit keeps free on the work area, in physical pixels.
struct PreventOverflowMargin {
  uint32_t width = 0, height = 0;
  friend bool operator==(const PreventOverflowMargin&, const PreventOverflowMargin&) = default;
};

struct LogicalPosition {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// Window effects: the effect names are checked against the known ones when read; state is
// "followsWindowActiveState", "active" or "inactive".
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// Reads the effects record {effects, state, radius, color}; the effect and state names exactly.
Result<WindowEffects> read_window_effects(const nlohmann::ordered_json& value);

// The 53 fields in the order of their JSON keys; each member is the snake_case form of its key.
// Sizes and positions are logical pixels.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  WebviewUrl url{WebviewUrl::Kind::App, "index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<std::variant<bool, PreventOverflowMargin>> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(kDefaultWindowTitle);
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;  // an absolute URL when present
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;

  friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

// Reads a window definition from a JSON object holding any subset of the accepted names; missing
// fields keep their defaults. Refused: a value that is not an object, an unknown name, one field
// given twice (under any of its names), a value of the wrong kind. The error text says why.
Result<WindowDefinition> read_window_definition(const nlohmann::ordered_json& object);

// Parses JSON text, then reads it as above. Unlike a parsed value, the text can name a key twice;
// that is refused as the same field given twice.
Result<WindowDefinition> read_window_definition_text(std::string_view json_text);

// The 82 accepted names in field order, each main key followed by its other forms.
std::span<const std::string_view> window_definition_accepted_names();

}  // namespace weft::context
