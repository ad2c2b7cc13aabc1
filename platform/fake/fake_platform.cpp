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

PhysicalSize FakeWindow::inner_size() const {
  return {static_cast<uint32_t>(std::lround(attributes.inner_size.width)),
          static_cast<uint32_t>(std::lround(attributes.inner_size.height))};
}

PhysicalPosition FakeWindow::outer_position() const {
  if (!attributes.position) return {};
  return {static_cast<int32_t>(std::lround(attributes.position->x)),
          static_cast<int32_t>(std::lround(attributes.position->y))};
}

void FakeWindow::destroy() {
  if (destroyed) return;
  destroyed = true;
  visible = false;
  if (callbacks.destroyed) callbacks.destroyed();
}

FakePlatform::FakePlatform() {
  monitors_.push_back(MonitorInfo{"fake", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0});
}

std::optional<MonitorInfo> FakePlatform::primary_monitor() {
  if (primary_index_ >= monitors_.size()) return std::nullopt;
  return monitors_[primary_index_];
}

keyloft::Result<void> FakePlatform::configure_web_engine(const WebEngineSettings& settings) {
  engine_settings_ = settings;
  return {};
}

void FakePlatform::register_scheme(const std::string& scheme, SchemeHandler handler) {
  schemes_[scheme] = std::move(handler);
}

keyloft::Result<std::unique_ptr<NativeWindow>> FakePlatform::create_window(const WindowAttributes& attributes,
                                                                          WindowCallbacks callbacks) {
  if (fail_window_creation_) return keyloft::fail("failed to create window");
  auto window = std::make_unique<FakeWindow>(next_id_++, attributes, std::move(callbacks));
  windows_.push_back(window.get());
  return std::unique_ptr<NativeWindow>(std::move(window));
}

keyloft::Result<std::unique_ptr<WebView>> FakePlatform::create_webview(NativeWindow&, const WebViewAttributes& attributes,
                                                                      WebViewCallbacks callbacks) {
  auto view = std::make_unique<FakeWebView>(next_id_++, attributes, std::move(callbacks));
  webviews_.push_back(view.get());
  return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace weft::platform::fake
