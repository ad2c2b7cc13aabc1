#pragma once
// The argument forms of the window and web-view commands, read from JSON values. Each reader
// returns the cause of a refusal; the commands wrap it in the bridge's argument error for the key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/geometry.hpp"
#include "platform/window.hpp"

namespace weft::window {

// A size or position argument: {"Physical": {...}} or {"Logical": {...}}.
struct SizeArgument {
  bool physical = true;
  double width = 0, height = 0;
  // Physical pixels at this scale (logical values are multiplied and rounded), held to the
  // bounds of window/geometry_bounds.hpp.
  platform::PhysicalSize to_physical(double scale) const;
};
struct PositionArgument {
  bool physical = true;
  double x = 0, y = 0;
  platform::PhysicalPosition to_physical(double scale) const;
};

weft::Result<SizeArgument> read_size(const nlohmann::json& value);
weft::Result<PositionArgument> read_position(const nlohmann::json& value);

// One limit of set_size_constraints: {"Logical": number} or {"Physical": number}.
struct PixelLimit {
  bool physical = true;
  double value = 0;
  uint32_t to_physical(double scale) const;
};
struct SizeConstraints {
  std::optional<PixelLimit> min_width, min_height, max_width, max_height;
};
weft::Result<SizeConstraints> read_size_constraints(const nlohmann::json& value);

// Cursor names without regard to case; any other text is the default cursor.
platform::CursorIcon cursor_icon_from_name(std::string_view name);

enum class TitleBarStyle { Visible, Transparent, Overlay };
// "transparent" and "overlay" without regard to case; any other text is the visible style.
TitleBarStyle title_bar_style_from_name(std::string_view name);

// "East", "North", ... exactly.
weft::Result<platform::ResizeDirection> read_resize_direction(const nlohmann::json& value);

// "light" or "dark" exactly.
weft::Result<platform::Theme> read_theme(const nlohmann::json& value);

// {"type": "Critical"} or {"type": "Informational"}.
weft::Result<platform::UserAttention> read_user_attention(const nlohmann::json& value);

// {status, progress}: status one of "none", "normal", "indeterminate", "paused", "error";
// progress an unsigned number.
struct ProgressBarState {
  std::optional<std::string> status;
  std::optional<uint64_t> progress;
};
weft::Result<ProgressBarState> read_progress_bar(const nlohmann::json& value);

// {effects, state, radius, color}: the effects record of the window options.
weft::Result<void> read_effects(const nlohmann::json& value);

// A colour in any of its forms, as RGBA.
weft::Result<std::array<uint8_t, 4>> read_rgba(const nlohmann::json& value);

}  // namespace weft::window
