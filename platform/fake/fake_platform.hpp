#pragma once
// An in-memory platform for unit tests: windows, web views and monitors are records, and the main
// loop runs posted tasks until it is told to quit.

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/platform.hpp"

namespace weft::platform::fake {

class FakeMainLoop final : public MainLoop {
 public:
  void run() override;  // drains posted tasks until quit() or the queue stays empty
  void quit() override { running_ = false; quit_requested_ = true; }
  bool is_running() const override { return running_; }
  void post(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  // Runs what is queued now (for tests that do not call run()).
  void drain();
  // Lets a test that drains by hand say whether the loop counts as running.
  void set_running(bool on) { running_ = on; }

 private:
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool quit_requested_ = false;
};

// A window as a record. Geometry: `position` is the outer frame's origin, `frame` what the
// manager adds around the client area, sizes and positions physical.
struct FakeWindow final : NativeWindow {
  uint64_t window_id;
  WindowAttributes attributes;
  WindowCallbacks callbacks;
  std::map<WindowFlag, bool> flags;
  PhysicalSize size;
  PhysicalPosition position;
  FrameExtents frame{};
  double scale = 1.0;
  std::optional<PhysicalSize> min_size, max_size;
  std::optional<MonitorInfo> monitor;
  std::optional<Theme> theme_choice;
  std::optional<std::array<uint8_t, 4>> background;
  CursorIcon cursor = CursorIcon::Default;
  std::optional<PhysicalPosition> cursor_at;
  std::optional<UserAttention> attention;
  std::vector<std::string> actions;  // focus, start_dragging, resize:<n>, close, destroy
  bool destroyed = false;

  FakeWindow(uint64_t id, WindowAttributes a, WindowCallbacks c);
  uint64_t id() const override { return window_id; }
  weft::Result<void> set_title(const std::string& title) override {
    attributes.title = title;
    return {};
  }
  std::string title() const override { return attributes.title; }
  bool flag(WindowFlag f) const override;
  void set_flag(WindowFlag f, bool on) override { flags[f] = on; }
  void focus() override { actions.push_back("focus"); flags[WindowFlag::Focused] = true; }
  PhysicalSize inner_size() const override { return size; }
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override { return position; }
  double scale_factor() const override { return scale; }
  void set_inner_size(PhysicalSize s) override { size = s; }
  void set_outer_position(PhysicalPosition p) override { position = p; }
  void set_min_inner_size(std::optional<PhysicalSize> s) override { min_size = s; }
  void set_max_inner_size(std::optional<PhysicalSize> s) override { max_size = s; }
  std::optional<MonitorInfo> current_monitor() const override { return monitor; }
  std::optional<Theme> theme_override() const override { return theme_choice; }
  Theme theme() const override { return theme_choice.value_or(Theme::Light); }
  void set_theme(std::optional<Theme> t) override { theme_choice = t; }
  void set_icon(const RgbaImage& icon) override { attributes.icon = icon; }
  void set_background_color(std::optional<std::array<uint8_t, 4>> rgba) override { background = rgba; }
  void set_cursor_icon(CursorIcon icon) override { cursor = icon; }
  void set_cursor_position(PhysicalPosition p) override { cursor_at = p; }
  void request_user_attention(std::optional<UserAttention> a) override { attention = a; }
  void start_dragging() override { actions.push_back("start_dragging"); }
  void start_resize_dragging(ResizeDirection d) override {
    actions.push_back("resize:" + std::to_string(static_cast<int>(d)));
  }
  void close() override;
  void destroy() override;
};

struct FakeWebView final : WebView {
  uint64_t webview_id;
  WebViewAttributes attributes;
  WebViewCallbacks callbacks;
  std::vector<std::string> evaluated;
  NativeWindow* window = nullptr;
  double zoom = 1.0;
  bool closed = false;
  std::vector<std::string> actions;  // focus, clear, print

  FakeWebView(uint64_t id, WebViewAttributes a, WebViewCallbacks c)
      : webview_id(id), attributes(std::move(a)), callbacks(std::move(c)) {}
  uint64_t id() const override { return webview_id; }
  void load_url(const std::string& url) override { attributes.url = url; }
  std::string url() const override { return attributes.url; }
  void evaluate_script(const std::string& script) override { evaluated.push_back(script); }
  PhysicalPosition position() const override { return attributes.position.value_or(PhysicalPosition{}); }
  PhysicalSize size() const override { return attributes.size.value_or(PhysicalSize{}); }
  void set_position(PhysicalPosition p) override { attributes.position = p; }
  void set_size(PhysicalSize s) override { attributes.size = s; }
  void focus() override { actions.push_back("focus"); }
  void set_zoom(double factor) override { zoom = factor; }
  void set_background_color(std::optional<std::array<uint8_t, 4>> rgba) override { attributes.background_color = rgba; }
  void set_visible(bool visible) override { attributes.visible = visible; }
  void clear_browsing_data() override { actions.push_back("clear"); }
  void print() override { actions.push_back("print"); }
  void reparent(NativeWindow& w) override { window = &w; }
  void close() override { closed = true; }
  // Scripts for a frame's document are recorded with the scripts of the main frame, after
  // "[frame <id>/<document>] ".
  void evaluate_script_in_frame(const FrameDocument& frame, const std::string& script) override {
    evaluated.push_back("[frame " + std::to_string(frame.frame_id) + "/" + std::to_string(frame.document) + "] " + script);
  }
};

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  MainLoop& main_loop() override { return loop_; }
  std::vector<MonitorInfo> monitors() override { return monitors_; }
  std::optional<MonitorInfo> primary_monitor() override;
  FrameExtents decorated_frame_extents() override { return frame_extents_; }
  std::optional<PhysicalPosition> cursor_position() override { return cursor_; }
  weft::Result<void> configure_web_engine(const WebEngineSettings& settings) override;
  void register_scheme(const std::string& scheme, SchemeHandler handler) override;
  weft::Result<std::unique_ptr<NativeWindow>> create_window(const WindowAttributes& attributes,
                                                               WindowCallbacks callbacks) override;
  weft::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window, const WebViewAttributes& attributes,
                                                           WebViewCallbacks callbacks) override;

  // Test controls and records.
  FakeMainLoop loop_;
  std::vector<MonitorInfo> monitors_;
  size_t primary_index_ = 0;
  FrameExtents frame_extents_{};
  std::optional<WebEngineSettings> engine_settings_;
  std::map<std::string, SchemeHandler> schemes_;
  std::vector<FakeWindow*> windows_;  // every window made, in order (owned by the caller)
  std::vector<FakeWebView*> webviews_;
  bool fail_window_creation_ = false;
  bool fail_webview_creation_ = false;
  std::optional<PhysicalPosition> cursor_ = PhysicalPosition{10, 20};

 private:
  uint64_t next_id_ = 1;
};

}  // namespace weft::platform::fake
