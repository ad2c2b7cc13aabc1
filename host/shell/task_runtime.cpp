#include "shell/task_runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "base/panic.hpp"
#include "shell/call_boundary.hpp"

namespace weft::shell {
namespace {

// The runtime whose worker the calling thread is, or null.
thread_local const void* t_worker_of = nullptr;

}  // namespace

struct TaskRuntime::Shared {
  // Queued and running tasks, for wait_until_idle().
  std::mutex tasks_mutex;
  std::condition_variable tasks_idle;
  std::deque<std::move_only_function<void()>> queued;
  size_t tasks_in_flight = 0;  // queued and running
  bool tasks_dropped = false;  // after shutdown: nothing queued runs any more

  // Main-thread calls: every waiting caller sleeps on `changed`, woken when a call is done and
  // when the loop is closed.
  std::mutex calls_mutex;
  std::condition_variable changed;
  bool closed = false;
};

TaskRuntime::TaskRuntime(platform::MainLoop& loop, size_t threads)
    : loop_(loop),
      thread_count_(threads != 0 ? threads : std::max<size_t>(2, std::thread::hardware_concurrency())),
      shared_(std::make_shared<Shared>()),
      pool_(std::make_unique<asio::thread_pool>(thread_count_)) {
  // Each worker takes one naming task and waits until all have theirs, so that every
  // thread of the pool gets exactly one name before any other task runs.
  // (A mutex and a condition rather than std::latch, whose wait can miss its wake-up in
  // libstdc++ 12.)
  // The count is shared with the workers: they may still be waking when this constructor returns.
  struct Naming {
    std::mutex mutex;
    std::condition_variable all_named;
    size_t named = 0;
  };
  auto naming = std::make_shared<Naming>();
  const size_t count = thread_count_;
  for (size_t i = 1; i <= count; ++i) {
    asio::post(*pool_, [this, naming, count, i] {
      weft::set_current_thread_name("weft-worker-" + std::to_string(i));
      t_worker_of = this;
      std::unique_lock lock(naming->mutex);
      if (++naming->named == count) naming->all_named.notify_all();
      naming->all_named.wait(lock, [&] { return naming->named == count; });
    });
  }
  std::unique_lock lock(naming->mutex);
  naming->all_named.wait(lock, [&] { return naming->named == count; });
}

TaskRuntime::~TaskRuntime() {
  shutdown();
  if (joined_) return;
  if (!is_worker_thread()) {
    pool_->join();
    return;
  }
  // The last holder of the shell let go inside a task: a thread cannot join itself, so another
  // one joins the workers (this one among them, once its task returns) and frees the pool.
  std::thread([pool = pool_.release()] { delete pool; }).detach();
}

bool TaskRuntime::is_worker_thread() const { return t_worker_of == this; }

void TaskRuntime::spawn(std::move_only_function<void()> task) {
  // A task spawned for a command call runs as part of it: an exception that escapes the task
  // fails that call. One spawned for no call is the shell's own, and its exception is fatal.
  std::move_only_function<void()> guarded = [call = current_call(), task = std::move(task)]() mutable {
    run_for_call(call, task);
  };
  {
    std::lock_guard lock(shared_->tasks_mutex);
    if (shared_->tasks_dropped) return;
    shared_->queued.push_back(std::move(guarded));
    ++shared_->tasks_in_flight;
  }
  // Each handler runs the oldest queued task, so tasks start in the order they were spawned. The
  // tasks themselves stay in our queue, so that shutdown() can let go of what queued ones hold.
  asio::post(*pool_, [shared = shared_] {
    std::move_only_function<void()> next;
    {
      std::lock_guard lock(shared->tasks_mutex);
      if (shared->queued.empty()) return;
      next = std::move(shared->queued.front());
      shared->queued.pop_front();
    }
    next();
    next = nullptr;  // what the task holds goes before the count says idle
    std::lock_guard lock(shared->tasks_mutex);
    if (--shared->tasks_in_flight == 0) shared->tasks_idle.notify_all();
  });
}

asio::any_io_executor TaskRuntime::executor() { return pool_->get_executor(); }

void TaskRuntime::wait_until_idle() {
  std::unique_lock lock(shared_->tasks_mutex);
  shared_->tasks_idle.wait(lock, [&] { return shared_->tasks_in_flight == 0 || shared_->tasks_dropped; });
}

weft::Result<void> TaskRuntime::run_on_main_thread(std::move_only_function<void()> work) {
  if (loop_.is_main_thread()) {
    work();
    return {};
  }
  enum class State { Waiting, Running, Done, Abandoned };
  auto state = std::make_shared<State>(State::Waiting);  // guarded by calls_mutex
  {
    std::lock_guard lock(shared_->calls_mutex);
    if (shared_->closed) return weft::fail(std::string(kEventLoopClosedText));
  }
  // The loop's queue takes copyable tasks only.
  auto shared_work = std::make_shared<std::move_only_function<void()>>(std::move(work));
  // An exception of the work goes back to the caller, as if the work had run on its thread.
  auto thrown = std::make_shared<std::exception_ptr>();
  loop_.post([shared = shared_, state, shared_work, thrown, call = current_call()]() {
    {
      std::lock_guard lock(shared->calls_mutex);
      // The caller gave up when the loop was closed: the work is not done late.
      if (*state == State::Abandoned) return;
      *state = State::Running;
    }
    {
      CallScope scope(call);
      try {
        (*shared_work)();
      } catch (...) {
        *thrown = std::current_exception();
      }
    }
    {
      std::lock_guard lock(shared->calls_mutex);
      *state = State::Done;
    }
    shared->changed.notify_all();
  });
  std::unique_lock lock(shared_->calls_mutex);
  // Work that has started is waited for to its end: it runs on the main thread, which finishes it.
  shared_->changed.wait(lock, [&] { return *state == State::Done || (shared_->closed && *state == State::Waiting); });
  if (*state == State::Done) {
    lock.unlock();
    if (*thrown) std::rethrow_exception(*thrown);
    return {};
  }
  *state = State::Abandoned;
  return weft::fail(std::string(kEventLoopClosedText));
}

void TaskRuntime::close_event_loop() {
  {
    std::lock_guard lock(shared_->calls_mutex);
    shared_->closed = true;
  }
  shared_->changed.notify_all();
}

bool TaskRuntime::event_loop_closed() const {
  std::lock_guard lock(shared_->calls_mutex);
  return shared_->closed;
}

void TaskRuntime::shutdown() {
  if (stopped_.exchange(true)) return;
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(shared_->tasks_mutex);
    shared_->tasks_dropped = true;
    dropped.swap(shared_->queued);
    shared_->tasks_in_flight -= dropped.size();
  }
  shared_->tasks_idle.notify_all();
  dropped.clear();  // outside the lock: what they hold may spawn or let go of the shell
  // Nothing may wait for the main thread while it waits for the workers. (After the queue is
  // emptied, so that a worker freed here finds nothing more to start.)
  close_event_loop();
  pool_->stop();
  if (is_worker_thread()) return;  // joined by the destructor's helper thread
  pool_->join();
  joined_ = true;
}

}  // namespace weft::shell
