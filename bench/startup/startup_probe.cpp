// Start-up probe: starts a program, watches the X display for its top-level window with the given
// title, and reports, as one JSON line, the milliseconds from the start to the window being mapped
// and to the splash card's colour (#F2F6F8) covering a given number of the window's pixels, read
// back with XGetImage. At that moment it also reads the program's peak resident set (VmHWM) and the
// resident sets (VmRSS) of the processes below it: the web engine's web and network processes. Then
// it ends the program and those processes.
//
//   bench_startup_probe [--title Keyloft] [--pixels 20000] [--timeout-ms 20000] -- program args...
//
// bench/startup/run_rounds.py runs it in alternating rounds for the program and bare web views.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/process_table.hpp"

extern char** environ;

namespace {

constexpr unsigned long kCardColour = 0xF2F6F8;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string window_title(Display* display, Window window) {
  static const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// The window manager's list of managed client windows.
std::vector<Window> client_windows(Display* display) {
  static const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> out;
  if (XGetWindowProperty(display, DefaultRootWindow(display), client_list, 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    const auto* windows = reinterpret_cast<const Window*>(data);
    out.assign(windows, windows + count);
    XFree(data);
  }
  return out;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // a window may go away between calls

std::optional<Window> mapped_window(Display* display, const std::string& title) {
  for (const Window window : client_windows(display)) {
    if (window_title(display, window) != title) continue;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) return window;
  }
  return std::nullopt;
}

// The program opens its course window over the splash window; with a backing store the server
// keeps what the program paints under it, and XGetImage returns that, so the card is seen
// whichever window is on top.
void keep_obscured_pixels(Display* display, Window window) {
  XSetWindowAttributes attributes{};
  attributes.backing_store = Always;
  XChangeWindowAttributes(display, window, CWBackingStore, &attributes);
  XSync(display, False);
}

long card_pixels(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return 0;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  long count = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == kCardColour) ++count;
  XDestroyImage(image);
  return count;
}

std::vector<pid_t> descendants(pid_t root) {
  const auto table = weft::bench::process_table();
  std::vector<pid_t> out;
  for (const auto& [pid, process] : table)
    if (pid != root && weft::bench::descends_from(table, pid, root)) out.push_back(pid);
  return out;
}

long status_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Keyloft";
  long pixels_needed = 20000;
  double timeout_ms = 20000;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--") {
      ++at;
      break;
    }
    if (at + 1 >= argc) break;
    if (option == "--title") title = argv[++at];
    else if (option == "--pixels") pixels_needed = std::atol(argv[++at]);
    else if (option == "--timeout-ms") timeout_ms = std::atof(argv[++at]);
  }
  if (at >= argc) {
    std::fprintf(stderr, "usage: %s [--title T] [--pixels N] [--timeout-ms MS] -- program args...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  XSetErrorHandler(&ignore_x_errors);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const double start = now_ms();
  if (posix_spawn(&child, argv[at], &actions, nullptr, argv + at, environ) != 0) {
    std::perror("posix_spawn");
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);

  std::optional<double> mapped_ms, painted_ms;
  long host_peak_kib = 0, web_kib = 0;
  std::map<std::string, long> web_by_name;
  std::optional<Window> window;
  bool ended = false;
  while (now_ms() - start < timeout_ms) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    if (!window) {
      window = mapped_window(display, title);
      if (window) {
        mapped_ms = now_ms() - start;
        keep_obscured_pixels(display, *window);
      }
    }
    if (window && card_pixels(display, *window) >= pixels_needed) {
      painted_ms = now_ms() - start;
      host_peak_kib = status_kib(child, "VmHWM:");
      for (const pid_t pid : descendants(child)) {
        const long rss = status_kib(pid, "VmRSS:");
        web_kib += rss;
        web_by_name[process_name(pid)] += rss;
      }
      break;
    }
    usleep(2000);
  }

  for (const pid_t pid : descendants(child)) kill(pid, SIGKILL);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  XCloseDisplay(display);

  std::printf("{\"mapped_ms\": %s, \"painted_ms\": %s, \"host_peak_kib\": %ld, \"web_kib\": %ld, \"web_by_name\": {",
              mapped_ms ? std::to_string(*mapped_ms).c_str() : "null",
              painted_ms ? std::to_string(*painted_ms).c_str() : "null", host_peak_kib, web_kib);
  bool first = true;
  for (const auto& [name, kib] : web_by_name) {
    std::printf("%s\"%s\": %ld", first ? "" : ", ", name.c_str(), kib);
    first = false;
  }
  std::printf("}}\n");
  return painted_ms ? 0 : 1;
}
