#pragma once
// The one rule for the window and web-view geometry that pages and the configuration ask for,
// applied on every road: the creation options (`width`, `height`, `minWidth`, `minHeight`,
// `maxWidth`, `maxHeight`, `x`, `y`), set_size, set_min_size, set_max_size, set_size_constraints,
// set_position, create_webview, set_webview_size and set_webview_position.
//
// A value outside what X11 and the toolkit can take is clamped to the nearest value they can
// take, never refused and never converted past the end of an integer type: in physical pixels,
//   - every size dimension (an inner size, a size limit, a web view's size) to 1 ... 32767,
//   - every coordinate (a window's position, a web view's place in its window) to -32768 ... 32767.
// 32767 is the longest side that an X window and a cairo surface can have, and the X protocol
// carries coordinates as 16-bit numbers. So a width of 1e12, 1e300 or infinity gives 32767 pixels,
// a width of 0 or less one pixel. Logical values are clamped by their physical size at the scale
// they are shown at, so the bound holds for device pixels whatever the scale; a value inside the
// range is left exactly as it was given.

#include <cstdint>

#include "platform/geometry.hpp"

namespace weft::window {

inline constexpr double kSmallestSide = 1;
inline constexpr double kLargestSide = 32767;
inline constexpr double kSmallestCoordinate = -32768;
inline constexpr double kLargestCoordinate = 32767;

// Physical values, rounded to whole pixels.
uint32_t bounded_side(double physical);
int32_t bounded_coordinate(double physical);

// Logical values whose physical size at `scale` lies inside the bounds.
double bounded_logical_side(double logical, double scale);
double bounded_logical_coordinate(double logical, double scale);
platform::LogicalSize bounded_logical_size(platform::LogicalSize size, double scale);
platform::LogicalPosition bounded_logical_position(platform::LogicalPosition position, double scale);

}  // namespace weft::window
