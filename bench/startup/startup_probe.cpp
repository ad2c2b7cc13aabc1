// Start-up probe: starts a program, watches the X display for its top-level window with the given
// title, and reports, as one JSON line, the milliseconds from the exec to that window being mapped
// and to a colour of its page (the splash card's #F2F6F8 by default) covering a given number of the
// window's pixels, read back from the window itself. At that moment it reads the program's peak
// resident set (VmHWM), the resident sets (VmRSS) of the processes below it (the web engine's web
// and network processes) and when each of them started. Optionally it then waits for the program to
// settle and reads the memory of every process (RSS, PSS and anonymous PSS from smaps_rollup), and
// the CPU time and context switches of every process over an idle stretch. Then it ends the program
// and those processes.
//
//   bench_startup_probe [--title Keyloft] [--also-title T] [--colour F2F6F8] [--pixels 20000]
//                       [--timeout-ms 20000] [--settle-ms 0] [--idle-start-ms 0 --idle-ms 0]
//                       -- program args...
//
// The command is found on PATH, so "taskset -c 4-7 program" pins the program and all it starts.
// The probe itself spawns nothing while it watches: windows are read from the window manager's
// client list, pixels through shared memory (MIT-SHM) every few milliseconds, and process start
// times afterwards from /proc, to the kernel's clock tick (10 ms).
//
// bench/startup/run_rounds.py runs it in alternating rounds for the program and bare web views.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/process_table.hpp"

extern char** environ;

namespace {

double clock_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double now_ms() { return clock_ms(CLOCK_MONOTONIC); }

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
// keeps what the program paints under it, and the read-back returns that, so a covered window's
// page is seen too.
void keep_obscured_pixels(Display* display, Window window) {
  XSetWindowAttributes attributes{};
  attributes.backing_store = Always;
  XChangeWindowAttributes(display, window, CWBackingStore, &attributes);
  XSync(display, False);
}

// Reads a window's pixels into shared memory, so that a read-back costs the server one copy and
// no transfer over the socket; without MIT-SHM it falls back to XGetImage. Counts the pixels of
// one colour on a grid of every kStep-th pixel in both directions, scaled to the whole window.
class PixelReader {
 public:
  static constexpr int kStep = 2;

  explicit PixelReader(Display* display) : display_(display), shm_(XShmQueryExtension(display)) {}
  ~PixelReader() { release(); }  // before the display closes

  long count(Window window, unsigned long colour) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) return 0;
    XImage* image = nullptr;
    if (shm_) {
      if (!image_ || image_->width != attributes.width || image_->height != attributes.height ||
          depth_ != attributes.depth) {
        release();
        make(attributes);
      }
      if (image_ && XShmGetImage(display_, window, image_, 0, 0, AllPlanes)) image = image_;
    }
    const bool owned = !image;
    if (owned) image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    long found = 0;
    for (int y = 0; y < image->height; y += kStep)
      for (int x = 0; x < image->width; x += kStep)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) == colour) ++found;
    if (owned) XDestroyImage(image);
    return found * kStep * kStep;
  }

 private:
  void make(const XWindowAttributes& attributes) {
    image_ = XShmCreateImage(display_, attributes.visual, attributes.depth, ZPixmap, nullptr, &segment_,
                             attributes.width, attributes.height);
    if (!image_) return;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    if (segment_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display_, &segment_)) {
      shm_ = false;
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
      return;
    }
    XSync(display_, False);
    depth_ = attributes.depth;
  }

  void release() {
    if (!image_) return;
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }

  Display* display_;
  bool shm_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  int depth_ = 0;
};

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

// The fields of /proc/PID/stat after the command name; field 3 of the manual is [0].
std::vector<std::string> stat_fields(const std::string& path) {
  std::ifstream stat(path);
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// When a process started, in milliseconds of CLOCK_BOOTTIME (the kernel counts in clock ticks).
double start_boottime_ms(pid_t pid) {
  const auto fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
  if (fields.size() < 20) return 0;
  return std::stod(fields[19]) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// User and system CPU time of all threads of a process, in milliseconds.
double cpu_ms(pid_t pid) {
  const auto fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Voluntary and involuntary context switches of each of the process's threads, by thread id.
std::map<pid_t, long> context_switches(pid_t pid) {
  std::map<pid_t, long> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    long total = 0;
    while (std::getline(status, line))
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        total += std::atol(line.c_str() + line.find(':') + 1);
    out[std::atoi(task.path().filename().c_str())] = total;
  }
  return out;
}

// The switches of the threads running at `after` since `before`; a thread that ended between
// the two is not counted (the kernel keeps no count of it for a running process).
long switches_between(const std::map<pid_t, long>& before, const std::map<pid_t, long>& after) {
  long total = 0;
  for (const auto& [tid, count] : after) {
    const auto earlier = before.find(tid);
    total += count - (earlier == before.end() ? 0 : earlier->second);
  }
  return total;
}

struct Memory {
  long rss_kib = 0, pss_kib = 0, pss_anon_kib = 0;
};

Memory smaps_rollup(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory memory;
  std::string line;
  while (std::getline(rollup, line)) {
    const long kib = std::atol(line.c_str() + line.find(':') + 1);
    if (line.starts_with("Rss:")) memory.rss_kib = kib;
    else if (line.starts_with("Pss:")) memory.pss_kib = kib;
    else if (line.starts_with("Pss_Anon:")) memory.pss_anon_kib = kib;
  }
  return memory;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

std::string json_number(std::optional<double> value) {
  if (!value) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *value);
  return text;
}

bool is_web_process(const std::string& name) { return name.starts_with("WebKitWebProces"); }

// The program and every process below it, the program first.
std::vector<pid_t> program_processes(pid_t child) {
  std::vector<pid_t> all{child};
  for (const pid_t pid : descendants(child)) all.push_back(pid);
  return all;
}

std::string memory_report(pid_t child) {
  std::ostringstream out;
  Memory total;
  int web_processes = 0;
  out << "{\"processes\": [";
  bool first = true;
  for (const pid_t pid : program_processes(child)) {
    const std::string name = pid == child ? "host" : process_name(pid);
    const Memory m = smaps_rollup(pid);
    total.rss_kib += m.rss_kib;
    total.pss_kib += m.pss_kib;
    total.pss_anon_kib += m.pss_anon_kib;
    if (is_web_process(name)) ++web_processes;
    out << (first ? "" : ", ") << "{\"name\": " << json_string(name) << ", \"rss_kib\": " << m.rss_kib
        << ", \"pss_kib\": " << m.pss_kib << ", \"pss_anon_kib\": " << m.pss_anon_kib << "}";
    first = false;
  }
  out << "], \"rss_kib\": " << total.rss_kib << ", \"pss_kib\": " << total.pss_kib
      << ", \"pss_anon_kib\": " << total.pss_anon_kib << ", \"web_processes\": " << web_processes << "}";
  return out.str();
}

// CPU time and context switches of every process over `ms` milliseconds of doing nothing.
std::string idle_report(pid_t child, double ms) {
  std::map<pid_t, std::pair<double, std::map<pid_t, long>>> before;
  for (const pid_t pid : program_processes(child)) before[pid] = {cpu_ms(pid), context_switches(pid)};
  usleep(static_cast<useconds_t>(ms * 1000));
  std::ostringstream out;
  double total_cpu = 0;
  long total_switches = 0;
  out << "{\"ms\": " << json_number(ms) << ", \"processes\": [";
  bool first = true;
  for (const pid_t pid : program_processes(child)) {
    const auto& start = before[pid];  // a process started during the stretch: from nothing
    const double cpu = cpu_ms(pid) - start.first;
    const long switches = switches_between(start.second, context_switches(pid));
    total_cpu += cpu;
    total_switches += switches;
    out << (first ? "" : ", ") << "{\"name\": " << json_string(pid == child ? "host" : process_name(pid))
        << ", \"cpu_ms\": " << json_number(cpu) << ", \"switches\": " << switches << "}";
    first = false;
  }
  out << "], \"cpu_ms\": " << json_number(total_cpu) << ", \"switches\": " << total_switches << "}";
  return out.str();
}

unsigned long parse_colour(const std::string& text) {
  return std::strtoul(text.c_str() + (text.starts_with("#") ? 1 : 0), nullptr, 16) & 0xFFFFFF;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Keyloft", also_title;
  unsigned long colour = 0xF2F6F8;
  long pixels_needed = 20000;
  double timeout_ms = 20000, settle_ms = 0, idle_start_ms = 0, idle_ms = 0;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--") {
      ++at;
      break;
    }
    if (at + 1 >= argc) break;
    const std::string value = argv[++at];
    if (option == "--title") title = value;
    else if (option == "--also-title") also_title = value;
    else if (option == "--colour") colour = parse_colour(value);
    else if (option == "--pixels") pixels_needed = std::atol(value.c_str());
    else if (option == "--timeout-ms") timeout_ms = std::atof(value.c_str());
    else if (option == "--settle-ms") settle_ms = std::atof(value.c_str());
    else if (option == "--idle-start-ms") idle_start_ms = std::atof(value.c_str());
    else if (option == "--idle-ms") idle_ms = std::atof(value.c_str());
  }
  if (at >= argc) {
    std::fprintf(stderr,
                 "usage: %s [--title T] [--also-title T] [--colour RRGGBB] [--pixels N] [--timeout-ms MS]"
                 " [--settle-ms MS] [--idle-start-ms MS --idle-ms MS] -- program args...\n",
                 argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  XSetErrorHandler(&ignore_x_errors);
  auto pixels = std::make_unique<PixelReader>(display);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const double start_boottime = clock_ms(CLOCK_BOOTTIME);
  const double start = now_ms();
  if (posix_spawnp(&child, argv[at], &actions, nullptr, argv + at, environ) != 0) {
    std::perror("posix_spawn");
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);

  std::optional<double> mapped_ms, painted_ms, also_mapped_ms;
  long host_peak_kib = 0, web_kib = 0;
  std::map<std::string, long> web_by_name;
  std::vector<std::pair<std::string, double>> started;  // processes below the program, by start
  std::map<std::string, double> cpu_at_paint;            // CPU time used by then, by process name
  std::optional<Window> window;
  bool ended = false;
  int end_status = 0;
  while (now_ms() - start < timeout_ms) {
    if (waitpid(child, &end_status, WNOHANG) == child) {
      ended = true;
      break;
    }
    if (!also_title.empty() && !also_mapped_ms && mapped_window(display, also_title)) also_mapped_ms = now_ms() - start;
    if (!window) {
      window = mapped_window(display, title);
      if (window) {
        mapped_ms = now_ms() - start;
        keep_obscured_pixels(display, *window);
      }
    }
    if (window && pixels->count(*window, colour) >= pixels_needed) {
      painted_ms = now_ms() - start;
      host_peak_kib = status_kib(child, "VmHWM:");
      cpu_at_paint["host"] = cpu_ms(child);
      for (const pid_t pid : descendants(child)) {
        const long rss = status_kib(pid, "VmRSS:");
        const std::string name = process_name(pid);
        web_kib += rss;
        web_by_name[name] += rss;
        started.emplace_back(name, start_boottime_ms(pid) - start_boottime);
        cpu_at_paint[name] += cpu_ms(pid);
      }
      break;
    }
    usleep(3000);
  }

  std::string memory = "null", idle = "null";
  if (painted_ms && !ended) {
    if (settle_ms > 0) {
      usleep(static_cast<useconds_t>(settle_ms * 1000));
      memory = memory_report(child);
    }
    if (idle_ms > 0) {
      const double waited = settle_ms > 0 ? settle_ms : 0;
      if (idle_start_ms > waited) usleep(static_cast<useconds_t>((idle_start_ms - waited) * 1000));
      idle = idle_report(child, idle_ms);
    }
  }

  pixels.reset();
  for (const pid_t pid : descendants(child)) kill(pid, SIGKILL);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  XCloseDisplay(display);

  std::sort(started.begin(), started.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::printf("{\"exec_monotonic_ms\": %s, \"mapped_ms\": %s, \"painted_ms\": %s, \"also_mapped_ms\": %s, "
              "\"host_peak_kib\": %ld, \"web_kib\": %ld, \"web_by_name\": {",
              json_number(start).c_str(), json_number(mapped_ms).c_str(), json_number(painted_ms).c_str(), json_number(also_mapped_ms).c_str(),
              host_peak_kib, web_kib);
  bool first = true;
  for (const auto& [name, kib] : web_by_name) {
    std::printf("%s%s: %ld", first ? "" : ", ", json_string(name).c_str(), kib);
    first = false;
  }
  std::printf("}, \"started\": [");
  first = true;
  for (const auto& [name, ms] : started) {
    std::printf("%s[%s, %s]", first ? "" : ", ", json_string(name).c_str(), json_number(ms).c_str());
    first = false;
  }
  std::printf("], \"cpu_ms_at_paint\": {");
  first = true;
  for (const auto& [name, ms] : cpu_at_paint) {
    std::printf("%s%s: %s", first ? "" : ", ", json_string(name).c_str(), json_number(ms).c_str());
    first = false;
  }
  // A program that ended by itself before its page was painted: how it ended.
  std::string ended_as = "null";
  if (ended)
    ended_as = WIFSIGNALED(end_status) ? "\"signal " + std::to_string(WTERMSIG(end_status)) + "\""
                                       : "\"status " + std::to_string(WEXITSTATUS(end_status)) + "\"";
  std::printf("}, \"memory\": %s, \"idle\": %s, \"ended\": %s}\n", memory.c_str(), idle.c_str(), ended_as.c_str());
  return painted_ms ? 0 : 1;
}
