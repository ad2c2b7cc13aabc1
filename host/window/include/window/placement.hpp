#pragma once
// Where a new window goes: centring on a monitor's work area and the overflow limit.

#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/monitor.hpp"

namespace weft::window {

struct PlacementRequest {
  std::optional<platform::LogicalSize> inner_size;  // none: 800 x 600 physical
  std::optional<platform::LogicalSize> min_inner_size;
  std::optional<platform::LogicalSize> max_inner_size;
  std::optional<platform::LogicalPosition> position;
  bool center = false;
  // The margin of preventOverflow in physical pixels; none when the setting is off.
  std::optional<platform::PhysicalSize> prevent_overflow;
  bool decorated = true;
};

struct Placement {
  // Replaces the requested inner size (physical pixels) when the overflow limit shrank it.
  std::optional<platform::PhysicalSize> inner_size;
  // Replaces the requested position (logical pixels) when the window was centred.
  std::optional<platform::LogicalPosition> position;
  // The scale of the monitor the window was placed on.
  double scale_factor = 1.0;
};

// Decides size and position from the monitors (in the system's order), the primary monitor and
// the frame a decorated window gets. Without `center` and `prevent_overflow` nothing changes.
Placement place_window(const PlacementRequest& request, const std::vector<platform::MonitorInfo>& monitors,
                       const std::optional<platform::MonitorInfo>& primary, const platform::FrameExtents& frame);

}  // namespace weft::window

namespace weft::window {

// Where `center` moves an existing window: its outer frame centred on the work area, truncating
// odd differences toward zero.
platform::PhysicalPosition center_on_work_area(platform::PhysicalSize outer, const platform::PhysicalRect& work_area);

// The monitor whose rectangle holds the point (left and top edges inside, right and bottom
// outside), in the system's order; none when no monitor does.
std::optional<platform::MonitorInfo> monitor_at_point(const std::vector<platform::MonitorInfo>& monitors, int64_t x,
                                                      int64_t y);

}  // namespace weft::window
