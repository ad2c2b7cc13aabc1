#include "fake/fake_platform.hpp"

#include <cmath>

namespace weft::platform::fake {

void FakeMainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

void FakeMainLoop::drain() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void FakeMainLoop::run() {
  running_ = true;
  quit_requested_ = false;
  while (!quit_requested_) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;  // nothing more can happen in a single-threaded test
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  running_ = false;
}

FakeWindow::FakeWindow(uint64_t id, WindowAttributes a, WindowCallbacks c)
    : window_id(id), attributes(std::move(a)), callbacks(std::move(c)) {
  flags[WindowFlag::Visible] = attributes.visible;
  flags[WindowFlag::Resizable] = attributes.resizable;
  flags[WindowFlag::Maximizable] = attributes.maximizable;
  flags[WindowFlag::Minimizable] = attributes.minimizable;
  flags[WindowFlag::Closable] = attributes.closable;
  flags[WindowFlag::Decorated] = attributes.decorations;
  flags[WindowFlag::Maximized] = attributes.maximized;
  flags[WindowFlag::Fullscreen] = attributes.fullscreen;
  flags[WindowFlag::AlwaysOnTop] = attributes.always_on_top;
  flags[WindowFlag::AlwaysOnBottom] = attributes.always_on_bottom;
  flags[WindowFlag::SkipTaskbar] = attributes.skip_taskbar;
  flags[WindowFlag::VisibleOnAllWorkspaces] = attributes.visible_on_all_workspaces;
  flags[WindowFlag::ContentProtected] = attributes.content_protected;
  flags[WindowFlag::Shadow] = attributes.shadow;
  flags[WindowFlag::Enabled] = true;
  flags[WindowFlag::CursorVisible] = true;
  size = {static_cast<uint32_t>(std::lround(attributes.inner_size.width)),
          static_cast<uint32_t>(std::lround(attributes.inner_size.height))};
  if (attributes.position)
    position = {static_cast<int32_t>(std::lround(attributes.position->x)),
                static_cast<int32_t>(std::lround(attributes.position->y))};
  theme_choice = attributes.theme;
}

bool FakeWindow::flag(WindowFlag f) const {
  auto it = flags.find(f);
  return it != flags.end() && it->second;
}

PhysicalSize FakeWindow::outer_size() const {
  if (!flag(WindowFlag::Decorated)) return size;
  return {size.width + static_cast<uint32_t>(frame.left + frame.right),
          size.height + static_cast<uint32_t>(frame.top + frame.bottom)};
}

PhysicalPosition FakeWindow::inner_position() const {
  if (!flag(WindowFlag::Decorated)) return position;
  return {position.x + frame.left, position.y + frame.top};
}

void FakeWindow::close() {
  actions.push_back("close");
  if (!callbacks.close_requested || callbacks.close_requested()) destroy();
}

void FakeWindow::destroy() {
  if (destroyed) return;
  destroyed = true;
  flags[WindowFlag::Visible] = false;
  if (callbacks.destroyed) callbacks.destroyed();
}

FakePlatform::FakePlatform() {
  monitors_.push_back(MonitorInfo{"fake", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0});
}

std::optional<MonitorInfo> FakePlatform::primary_monitor() {
  if (primary_index_ >= monitors_.size()) return std::nullopt;
  return monitors_[primary_index_];
}

weft::Result<void> FakePlatform::configure_web_engine(const WebEngineSettings& settings) {
  engine_settings_ = settings;
  return {};
}

void FakePlatform::register_scheme(const std::string& scheme, SchemeHandler handler) {
  schemes_[scheme] = std::move(handler);
}

weft::Result<std::unique_ptr<NativeWindow>> FakePlatform::create_window(const WindowAttributes& attributes,
                                                                          WindowCallbacks callbacks) {
  if (fail_window_creation_) return weft::fail("failed to create window");
  auto window = std::make_unique<FakeWindow>(next_id_++, attributes, std::move(callbacks));
  windows_.push_back(window.get());
  return std::unique_ptr<NativeWindow>(std::move(window));
}

weft::Result<std::unique_ptr<WebView>> FakePlatform::create_webview(NativeWindow& window, const WebViewAttributes& attributes,
                                                                      WebViewCallbacks callbacks) {
  if (fail_webview_creation_) return weft::fail("failed to create webview: the engine refused");
  auto view = std::make_unique<FakeWebView>(next_id_++, attributes, std::move(callbacks));
  view->window = &window;
  webviews_.push_back(view.get());
  return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace weft::platform::fake
