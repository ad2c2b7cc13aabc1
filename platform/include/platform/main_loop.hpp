#pragma once
// The event loop of the main thread and the ordered hand-over of work to it.

#include <functional>

namespace weft::platform {

class MainLoop {
 public:
  virtual ~MainLoop() = default;

  // Runs the loop on the calling thread until quit() is called.
  virtual void run() = 0;
  // Ends run(); callable from the main thread only (post() it from elsewhere).
  virtual void quit() = 0;
  // Whether run() is active (false before it starts and after quit()).
  virtual bool is_running() const = 0;
  // Hands a task to the main thread. Callable from any thread; tasks run in the order posted.
  virtual void post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
};

}  // namespace weft::platform
