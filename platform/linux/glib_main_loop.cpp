#include "glib_main_loop.hpp"

namespace weft::platform::linux_gtk {

GlibMainLoop::GlibMainLoop() : loop_(g_main_loop_new(nullptr, FALSE)), main_thread_(std::this_thread::get_id()) {}

GlibMainLoop::~GlibMainLoop() { g_main_loop_unref(loop_); }

void GlibMainLoop::run() { g_main_loop_run(loop_); }

void GlibMainLoop::quit() { g_main_loop_quit(loop_); }

bool GlibMainLoop::is_running() const { return g_main_loop_is_running(loop_); }

bool GlibMainLoop::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void GlibMainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GlibMainLoop::drain, this, nullptr);
  }
}

gboolean GlibMainLoop::drain(gpointer data) {
  auto* self = static_cast<GlibMainLoop*>(data);
  // Take the whole batch; tasks posted while it runs wait for the next idle turn, so a task that
  // posts again cannot starve the loop.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
  }
  for (auto& task : batch) task();
  std::lock_guard lock(self->mutex_);
  if (self->queue_.empty()) {
    self->drain_scheduled_ = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace weft::platform::linux_gtk
