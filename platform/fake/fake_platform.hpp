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

 private:
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool quit_requested_ = false;
};

struct FakeWindow final : NativeWindow {
  uint64_t window_id;
  WindowAttributes attributes;
  WindowCallbacks callbacks;
  bool visible;
  bool destroyed = false;

  FakeWindow(uint64_t id, WindowAttributes a, WindowCallbacks c)
      : window_id(id), attributes(std::move(a)), callbacks(std::move(c)), visible(attributes.visible) {}
  uint64_t id() const override { return window_id; }
  void set_title(const std::string& title) override { attributes.title = title; }
  std::string title() const override { return attributes.title; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  bool is_visible() const override { return visible; }
  void focus() override {}
  void set_icon(const RgbaImage& icon) override { attributes.icon = icon; }
  PhysicalSize inner_size() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override { return 1.0; }
  void destroy() override;
};

struct FakeWebView final : WebView {
  uint64_t webview_id;
  WebViewAttributes attributes;
  WebViewCallbacks callbacks;
  std::vector<std::string> evaluated;

  FakeWebView(uint64_t id, WebViewAttributes a, WebViewCallbacks c)
      : webview_id(id), attributes(std::move(a)), callbacks(std::move(c)) {}
  uint64_t id() const override { return webview_id; }
  void load_url(const std::string& url) override { attributes.url = url; }
  std::string url() const override { return attributes.url; }
  void evaluate_script(const std::string& script) override { evaluated.push_back(script); }
};

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  MainLoop& main_loop() override { return loop_; }
  std::vector<MonitorInfo> monitors() override { return monitors_; }
  std::optional<MonitorInfo> primary_monitor() override;
  FrameExtents decorated_frame_extents() override { return frame_extents_; }
  keyloft::Result<void> configure_web_engine(const WebEngineSettings& settings) override;
  void register_scheme(const std::string& scheme, SchemeHandler handler) override;
  keyloft::Result<std::unique_ptr<NativeWindow>> create_window(const WindowAttributes& attributes,
                                                               WindowCallbacks callbacks) override;
  keyloft::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window, const WebViewAttributes& attributes,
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

 private:
  uint64_t next_id_ = 1;
};

}  // namespace weft::platform::fake
