#include "gdk_monitors.hpp"

#include <cmath>

namespace weft::platform::linux_gtk {

PhysicalRect to_physical(const GdkRectangle& r, double s) {
  return {static_cast<int32_t>(std::lround(r.x * s)), static_cast<int32_t>(std::lround(r.y * s)),
          static_cast<int32_t>(std::lround(r.width * s)), static_cast<int32_t>(std::lround(r.height * s))};
}

MonitorInfo describe_monitor(GdkMonitor* monitor) {
  MonitorInfo info;
  // On X11 the model is the RandR output's name ("screen" under Xvfb, "HDMI-1" and the like).
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model ? model : "";
  info.scale_factor = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  info.bounds = to_physical(geometry, info.scale_factor);
  info.work_area = to_physical(work_area, info.scale_factor);
  return info;
}

}  // namespace weft::platform::linux_gtk
