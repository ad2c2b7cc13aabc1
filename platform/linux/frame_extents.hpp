#pragma once

#include <optional>

#include <gdk/gdk.h>

#include "platform/geometry.hpp"

namespace weft::platform::linux_gtk {

// Asks the window manager which frame it would put around a normal decorated window
// (_NET_REQUEST_FRAME_EXTENTS on an unmapped probe window). None when the manager does not answer.
std::optional<FrameExtents> query_decorated_frame_extents(GdkDisplay* display);

}  // namespace weft::platform::linux_gtk
