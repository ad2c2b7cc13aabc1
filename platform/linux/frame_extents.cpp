/*
 * Asks the window manager, over a private X connection, what frame it would put around a decorated
 * window. A probe window that listens for property changes is created, a
 * _NET_REQUEST_FRAME_EXTENTS client message for it goes to the root window, and the function then
 * polls for up to 500 ms for the _NET_FRAME_EXTENTS change and reads the four values. A display
 * that is not X11, a failed connection or no answer gives none.
 */
#include "frame_extents.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <thread>

namespace weft::platform::linux_gtk {

namespace {
// Reads `property` only when it is a CARDINAL of format 32 with exactly four values. Any other
// type, format or count, or a failed read, gives none.
std::optional<FrameExtents> read_extents(Display* x, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data)
    return std::nullopt;
  std::optional<FrameExtents> extents;
  if (type == XA_CARDINAL && format == 32 && count == 4) {
    // Xlib returns format-32 property data as an array of long, whatever the width of long, so the
    // values are read as longs and narrowed.
    const auto* values = reinterpret_cast<const long*>(data);
    extents = FrameExtents{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                           static_cast<int32_t>(values[2]), static_cast<int32_t>(values[3])};
  }
  // The property data is freed whether it matched or not.
  XFree(data);
  return extents;
}
}  // namespace

std::optional<FrameExtents> query_decorated_frame_extents(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  // A private connection keeps the probe's events away from GDK's own queue.
  Display* x = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(display)));
  if (!x) return std::nullopt;
  const Window root = DefaultRootWindow(x);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(x, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWEventMask, &attributes);
  const Atom request = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents_atom = XInternAtom(x, "_NET_FRAME_EXTENTS", False);

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = probe;
  message.xclient.message_type = request;
  message.xclient.format = 32;
  // Client messages to the root window go out with these masks so that the window manager, which
  // selects them on the root, receives the request.
  XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(x);

  std::optional<FrameExtents> extents;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // Each pass takes every pending event and stops at the first PropertyNotify for the extents that
  // reads back valid. A read that fails leaves extents empty, so waiting goes on until the
  // deadline. The 2 ms sleep keeps the poll from spinning.
  while (!extents && std::chrono::steady_clock::now() < deadline) {
    while (XPending(x)) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == PropertyNotify && event.xproperty.atom == extents_atom)
        extents = read_extents(x, probe, extents_atom);
    }
    if (!extents) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The probe and the private connection are released on both the answered and the timed-out path.
  XDestroyWindow(x, probe);
  XCloseDisplay(x);
  return extents;
}

}  // namespace weft::platform::linux_gtk
