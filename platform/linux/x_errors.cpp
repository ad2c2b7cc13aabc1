/*
 * Runs X requests under GDK error traps: a permanent trap drops unexpected errors, a scoped trap
 * turns a refusal into a message, and the server's request limit bounds property writes. On a
 * non-X11 display nothing is trapped and there is no limit.
 */
#include "x_errors.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace weft::platform::linux_gtk {

namespace {
// ChangeProperty: 24 bytes of head before the data.
constexpr size_t kChangePropertyHead = 24;
}  // namespace

void keep_x_errors_from_ending_the_process(GdkDisplay* display) {
  if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_error_trap_push(display);
}

std::optional<std::string> x_refusal(GdkDisplay* display, const std::function<void()>& requests) {
  if (!GDK_IS_X11_DISPLAY(display)) {
    requests();
    return std::nullopt;
  }
  gdk_x11_display_error_trap_push(display);
  requests();
  const int code = gdk_x11_display_error_trap_pop(display);  // waits for the server's answer
  if (code == 0) return std::nullopt;
  char text[128] = {};
  // The buffer starts zeroed and XGetErrorText may fill only size - 1 bytes, so the last byte
  // always stays a terminator.
  XGetErrorText(gdk_x11_display_get_xdisplay(display), code, text, sizeof text - 1);
  return std::string("the X server refused the request: ") + text;
}

size_t largest_property_bytes(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return SIZE_MAX;
  Display* x = gdk_x11_display_get_xdisplay(display);
  long units = XExtendedMaxRequestSize(x);  // 4-byte units; 0 without big requests
  if (units == 0) units = XMaxRequestSize(x);
  // For example, 65535 units make 262140 bytes, less the 24-byte head leaves 262116; a limit no
  // bigger than the head gives 0.
  const size_t bytes = static_cast<size_t>(units) * 4;
  return bytes > kChangePropertyHead ? bytes - kChangePropertyHead : 0;
}

}  // namespace weft::platform::linux_gtk
