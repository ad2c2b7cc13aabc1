#pragma once

#include <string>

#include "platform/geometry.hpp"

namespace weft::platform {

struct MonitorInfo {
  std::string name;
  PhysicalRect bounds;     // the monitor's rectangle
  PhysicalRect work_area;  // the rectangle left free by panels and docks
  double scale_factor = 1.0;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

}  // namespace weft::platform
