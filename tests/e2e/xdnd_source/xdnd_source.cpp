// A drag source for the end-to-end tests: plays the source side of the X drag-and-drop protocol
// against one window, as a file manager does when files are dragged onto it, offering a URI list.
//
//   xdnd-source WINDOW MODE POINTS URI...
//
// WINDOW is the X window (decimal or 0x...), MODE "drop" or "leave", POINTS the client-area
// points the pointer passes ("x,y;x,y;..."). The source enters the window, sends one position per
// point and waits for the window's status each time, then drops (and waits for the window to
// finish) or leaves. It writes one line per answer on standard output:
//   status X,Y accepted|refused ACTION
//   finished accepted|refused        (after a drop)
//   left                             (after a leave, or instead of a drop the window refused)
// and ends with status 0, or 2 when the window does not answer within 10 s.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long kProtocolVersion = 5;
constexpr auto kAnswerTimeout = std::chrono::seconds(10);

struct Atoms {
  Atom aware, selection, enter, position, status, leave, drop, finished, action_copy, uri_list, targets;
};

Atoms intern_atoms(Display* display) {
  auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  return {atom("XdndAware"),  atom("XdndSelection"), atom("XdndEnter"),      atom("XdndPosition"),
          atom("XdndStatus"), atom("XdndLeave"),     atom("XdndDrop"),       atom("XdndFinished"),
          atom("XdndActionCopy"), atom("text/uri-list"), atom("TARGETS")};
}

struct Source {
  Display* display;
  Window window;
  Window target;
  Atoms atoms;
  std::string uri_list;
};

// A timestamp from the server: the time of a property change on the source's own window.
Time server_time(Display* display, Window window) {
  const unsigned char nothing = 0;
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

void send_message(const Source& s, Atom type, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = s.display;
  event.xclient.window = s.target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(s.window);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(s.display, s.target, False, NoEventMask, &event);
  XFlush(s.display);
}

// The window asks for the dragged data (or for the list of its forms).
void answer_request(const Source& s, const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = s.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  const Atom property = request.property != None ? request.property : request.target;
  if (request.target == s.atoms.uri_list) {
    XChangeProperty(s.display, request.requestor, property, s.atoms.uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(s.uri_list.data()), static_cast<int>(s.uri_list.size()));
    reply.property = property;
  } else if (request.target == s.atoms.targets) {
    const Atom forms[] = {s.atoms.targets, s.atoms.uri_list};
    XChangeProperty(s.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(forms), 2);
    reply.property = property;
  }
  XSendEvent(s.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(s.display);
}

// Waits for a client message of that type from the window, answering data requests meanwhile.
bool wait_for(const Source& s, Atom type, XClientMessageEvent& out) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  for (;;) {
    while (XPending(s.display)) {
      XEvent event;
      XNextEvent(s.display, &event);
      if (event.type == SelectionRequest) {
        answer_request(s, event.xselectionrequest);
      } else if (event.type == ClientMessage && event.xclient.message_type == type) {
        out = event.xclient;
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(s.display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
  }
}

std::string atom_name(Display* display, Atom atom) {
  if (atom == None) return "none";
  char* name = XGetAtomName(display, atom);
  std::string text = name ? name : "?";
  if (name) XFree(name);
  return text;
}

std::vector<std::pair<int, int>> parse_points(const std::string& text) {
  std::vector<std::pair<int, int>> points;
  std::stringstream list(text);
  std::string point;
  while (std::getline(list, point, ';')) {
    int x = 0, y = 0;
    if (std::sscanf(point.c_str(), "%d,%d", &x, &y) == 2) points.emplace_back(x, y);
  }
  return points;
}

// The protocol version the window speaks (its XdndAware property), at most ours.
long window_version(const Source& s) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long version = 0;
  if (XGetWindowProperty(s.display, s.target, s.atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1)
    version = static_cast<long>(*reinterpret_cast<Atom*>(data));
  if (data) XFree(data);
  return std::min(version, kProtocolVersion);
}

int timed_out(const char* what) {
  std::fprintf(stderr, "xdnd-source: no %s from the window within 10 s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: xdnd-source WINDOW drop|leave X,Y[;X,Y...] URI...\n");
    return 64;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xdnd-source: no X display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  Source s{display, XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0),
           static_cast<Window>(std::strtoul(argv[1], nullptr, 0)), intern_atoms(display), {}};
  const std::string mode = argv[2];
  const auto points = parse_points(argv[3]);
  for (int i = 4; i < argc; ++i) s.uri_list += std::string(argv[i]) + "\r\n";
  XSelectInput(display, s.window, PropertyChangeMask);

  const long version = window_version(s);
  if (version < 3) {
    std::fprintf(stderr, "xdnd-source: the window takes no drops (XdndAware %ld)\n", version);
    return 1;
  }
  const Time time = server_time(display, s.window);
  XSetSelectionOwner(display, s.atoms.selection, s.window, time);
  send_message(s, s.atoms.enter, version << 24, static_cast<long>(s.atoms.uri_list), 0, 0);

  bool accepted = false;
  XClientMessageEvent answer{};
  for (const auto& [x, y] : points) {
    int root_x = 0, root_y = 0;
    Window child = None;
    XTranslateCoordinates(display, s.target, root, x, y, &root_x, &root_y, &child);
    send_message(s, s.atoms.position, 0, (static_cast<long>(root_x) << 16) | (root_y & 0xffff), static_cast<long>(time),
                 static_cast<long>(s.atoms.action_copy));
    if (!wait_for(s, s.atoms.status, answer)) return timed_out("status");
    accepted = answer.data.l[1] & 1;
    std::printf("status %d,%d %s %s\n", x, y, accepted ? "accepted" : "refused",
                atom_name(display, static_cast<Atom>(answer.data.l[4])).c_str());
    std::fflush(stdout);
  }

  if (mode == "drop" && accepted) {
    send_message(s, s.atoms.drop, 0, static_cast<long>(time), 0, 0);
    if (!wait_for(s, s.atoms.finished, answer)) return timed_out("finish");
    std::printf("finished %s\n", (answer.data.l[1] & 1) ? "accepted" : "refused");
  } else {
    send_message(s, s.atoms.leave, 0, 0, 0, 0);
    std::printf("left\n");
  }
  std::fflush(stdout);
  XDestroyWindow(display, s.window);
  XCloseDisplay(display);
  return 0;
}
