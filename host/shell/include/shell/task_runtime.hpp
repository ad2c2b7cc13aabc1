#pragma once
// The shell's asynchronous task runtime: one pool of named worker threads for the commands that
// run as tasks, and the road from a worker back to the main thread, where all window-toolkit and
// web-engine work happens.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include <asio/any_io_executor.hpp>

#include "base/error.hpp"
#include "platform/main_loop.hpp"

namespace asio {
class thread_pool;
}

namespace weft::shell {

// The failure of a hand-over to the main thread once its event loop has stopped.
inline constexpr std::string_view kEventLoopClosedText = "the event loop has been closed";

class TaskRuntime {
 public:
  // Starts `threads` worker threads ("weft-worker-1", "weft-worker-2", ...); 0 sizes the pool to
  // the machine's hardware threads, with at least two. Work for the main thread goes to `loop`.
  explicit TaskRuntime(platform::MainLoop& loop, size_t threads = 0);
  // Shuts down (see shutdown()).
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  size_t thread_count() const { return thread_count_; }
  // Whether the calling thread is one of this runtime's workers.
  bool is_worker_thread() const;

  // Runs `task` on a worker thread. Tasks start in the order they were handed over, several at
  // once; after shutdown() they are dropped unrun. A task spawned during a command call runs as
  // part of that call (see call_boundary.hpp): an exception that escapes it rejects the call.
  void spawn(std::move_only_function<void()> task);
  // The workers' executor, for timers and other asynchronous objects that run on them.
  asio::any_io_executor executor();

  // Runs `work` on the main thread and waits for its result. On the main thread itself the work
  // runs at once. Fails with kEventLoopClosedText, without running the work, once the event loop
  // has been closed, and wakes every caller still waiting when that happens, so that no worker
  // waits for a loop that will not turn again. An exception that escapes the work is thrown
  // again in the caller.
  template <class Work>
  auto on_main_thread(Work&& work) -> weft::Result<std::invoke_result_t<Work&>> {
    using Value = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Value>) {
      return run_on_main_thread(std::move_only_function<void()>(std::forward<Work>(work)));
    } else {
      auto slot = std::make_shared<std::optional<Value>>();
      auto done = run_on_main_thread(
          [slot, work = std::forward<Work>(work)]() mutable { slot->emplace(work()); });
      if (!done) return std::unexpected(std::move(done).error());
      return std::move(**slot);
    }
  }

  // The exit sequence, on the main thread once the loop has ended: first close the road to the
  // main thread, then shut the workers down.
  void close_event_loop();
  bool event_loop_closed() const;
  // Stops the workers and joins them: tasks already running finish, queued ones are dropped.
  // Idempotent.
  void shutdown();

  // Waits until no task is queued or running (tests and benchmarks).
  void wait_until_idle();

 private:
  struct Shared;
  weft::Result<void> run_on_main_thread(std::move_only_function<void()> work);

  platform::MainLoop& loop_;
  size_t thread_count_;
  std::shared_ptr<Shared> shared_;  // what tasks and main-thread calls touch; outlives this object when they do
  std::unique_ptr<asio::thread_pool> pool_;
  std::atomic<bool> stopped_{false};
  bool joined_ = false;
};

}  // namespace weft::shell
