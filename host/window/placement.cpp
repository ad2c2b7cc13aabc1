/*
 * Decides the size and place of a new window, and finds the monitor under a point. place_window
 * picks a monitor, converts the requested inner size and its limits to physical pixels at that
 * monitor's scale, adds the frame, shrinks the window to fit the work area less the overflow
 * margin, and centres it. center_on_work_area centres an existing window the same way.
 * monitor_at_point tests edges half-open, while place_window's own monitor search counts the right
 * and bottom edges as inside.
 */
#include "window/placement.hpp"

#include <algorithm>
#include <cmath>

namespace weft::window {

Placement place_window(const PlacementRequest& request, const std::vector<platform::MonitorInfo>& monitors,
                       const std::optional<platform::MonitorInfo>& primary, const platform::FrameExtents& frame) {
  Placement placement;
  // With neither setting, the placement stays empty at scale 1 and the requested geometry is used
  // unchanged.
  if (!request.center && !request.prevent_overflow) return placement;

  // 1. The monitor: the first that holds the position (inclusive at every edge), or the primary.
  std::optional<platform::MonitorInfo> monitor;
  if (request.position) {
    // The logical position is rounded and compared directly with the monitors' bounds, without
    // applying any scale.
    const auto x = static_cast<int64_t>(std::lround(request.position->x));
    const auto y = static_cast<int64_t>(std::lround(request.position->y));
    for (const auto& candidate : monitors) {
      const auto& r = candidate.bounds;
      if (r.x <= x && x <= int64_t{r.x} + r.width && r.y <= y && y <= int64_t{r.y} + r.height) {
        monitor = candidate;
        break;
      }
    }
  } else {
    monitor = primary;
  }
  // A position that no monitor holds, or no primary monitor, leaves the placement empty.
  if (!monitor) return placement;

  // 2, 3. Scale, then the clamped inner size in physical pixels.
  const double s = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
  placement.scale_factor = s;
  double width = 800, height = 600;
  // A requested size is scaled; the default is not. For example, 1000 x 700 at scale 1.5 becomes
  // 1500 x 1050, while the default stays 800 x 600.
  double scale_for_size = 1.0;  // the default size is physical already
  if (request.inner_size) {
    width = request.inner_size->width;
    height = request.inner_size->height;
    scale_for_size = s;
  }
  width *= scale_for_size;
  height *= scale_for_size;
  if (request.min_inner_size) {
    // The minimum is applied before the maximum, so when the two conflict the maximum wins.
    width = std::max(width, request.min_inner_size->width * s);
    height = std::max(height, request.min_inner_size->height * s);
  }
  if (request.max_inner_size) {
    width = std::min(width, request.max_inner_size->width * s);
    height = std::min(height, request.max_inner_size->height * s);
  }
  int64_t inner_w = std::lround(width);
  int64_t inner_h = std::lround(height);

  // 4. The frame: its width is the shadow (added only when centring); the title bar adds height.
  int64_t window_w = inner_w;
  int64_t window_h = inner_h;
  int64_t shadow = 0;
  if (request.decorated) {
    // The side frames form the shadow, which is added to the width only when centring; the title
    // bar always adds to the height.
    shadow = int64_t{frame.left} + frame.right;
    window_h += frame.top;
  }

  // 5. The overflow limit.
  const auto& work = monitor->work_area;
  if (request.prevent_overflow) {
    const int64_t available_w = int64_t{work.width} - request.prevent_overflow->width;
    const int64_t available_h = int64_t{work.height} - request.prevent_overflow->height;
    if (window_w > available_w) {
      // For example, a work area 1920 wide with a margin of 100 leaves 1820. A window 2000 wide
      // loses 180 from its inner width, which never goes below 0.
      inner_w = std::max<int64_t>(0, inner_w - (window_w - available_w));
      window_w = available_w;
    }
    if (window_h > available_h) {
      inner_h = std::max<int64_t>(0, inner_h - (window_h - available_h));
      window_h = available_h;
    }
    // This is set whenever the overflow limit is on, even when nothing shrank.
    placement.inner_size = platform::PhysicalSize{static_cast<uint32_t>(inner_w), static_cast<uint32_t>(inner_h)};
  }

  // 6. Centring on the work area (integer division truncates towards zero).
  if (request.center) {
    window_w += shadow;
    // For example, a work area 1920 wide at x 0 and a window 1001 wide give (919) / 2 = 459. That
    // value is then divided by the scale into logical pixels.
    const int64_t x = (int64_t{work.width} - window_w) / 2 + work.x;
    const int64_t y = (int64_t{work.height} - window_h) / 2 + work.y;
    placement.position = platform::LogicalPosition{static_cast<double>(x) / s, static_cast<double>(y) / s};
  }
  return placement;
}

}  // namespace weft::window

namespace weft::window {

platform::PhysicalPosition center_on_work_area(platform::PhysicalSize outer, const platform::PhysicalRect& work) {
  // For example, an outer width of 2001 on a work area 2000 wide gives -1 / 2 = 0, because
  // division truncates toward zero.
  const int64_t x = (int64_t{work.width} - int64_t{outer.width}) / 2 + work.x;
  const int64_t y = (int64_t{work.height} - int64_t{outer.height}) / 2 + work.y;
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

std::optional<platform::MonitorInfo> monitor_at_point(const std::vector<platform::MonitorInfo>& monitors, int64_t x,
                                                      int64_t y) {
  for (const auto& monitor : monitors) {
    const auto& r = monitor.bounds;
    if (r.x <= x && x < int64_t{r.x} + r.width && r.y <= y && y < int64_t{r.y} + r.height) return monitor;
  }
  return std::nullopt;
}

}  // namespace weft::window
