#pragma once

#include <gdk/gdk.h>

#include "platform/monitor.hpp"

namespace weft::platform::linux_gtk {

// A GDK monitor in physical pixels: its output name, rectangle, work area and scale.
MonitorInfo describe_monitor(GdkMonitor* monitor);

// A rectangle in GDK's (logical) pixels, scaled to physical ones.
PhysicalRect to_physical(const GdkRectangle& r, double scale);

}  // namespace weft::platform::linux_gtk
