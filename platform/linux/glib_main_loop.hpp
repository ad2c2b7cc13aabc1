#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/main_loop.hpp"

namespace weft::platform::linux_gtk {

// The GLib main loop of the default context. Posted tasks go into one queue that a single idle
// source drains in order, so tasks run in the order they were posted whatever thread posted them.
class GlibMainLoop final : public MainLoop {
 public:
  GlibMainLoop();
  ~GlibMainLoop() override;

  void run() override;
  void quit() override;
  bool is_running() const override;
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;

 private:
  static gboolean drain(gpointer self);

  GMainLoop* loop_;
  std::thread::id main_thread_;
  std::mutex mutex_;  // guards queue_ and drain_scheduled_
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace weft::platform::linux_gtk
