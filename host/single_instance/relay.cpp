/*
 * Passes hand-over messages from the endpoint's thread to the main thread. receive posts the work
 * to the application's loop and blocks until the main thread has run the callback or stop has been
 * called.
 */
#include "relay.hpp"

#include "single_instance/handover.hpp"

namespace weft::single_instance {

Relay::Relay(const shell::AppHandle& app, SecondInstanceCallback callback)
    : app_(app), callback_(std::move(callback)) {}

bool Relay::receive(uint64_t tag, std::string bytes) {
  // Messages with any other tag are answered without being relayed.
  if (tag != kHandOverDataTag) return true;
  auto app = app_.lock();
  if (!app) return false;
  auto ticket = std::make_shared<Ticket>();
  app->loop().post([self = shared_from_this(), bytes = std::move(bytes), ticket] {
    self->relay_on_main_thread(bytes, *ticket);
  });
  // The strong reference is let go before the wait, so a blocked receive does not keep the
  // application alive.
  app.reset();
  std::unique_lock lock(mutex_);
  // After stop this returns false even though the posted task may still run later; the ticket is
  // shared so that the task can still mark it.
  changed_.wait(lock, [&] { return ticket->done || stopped_; });
  return ticket->relayed;
}

void Relay::relay_on_main_thread(const std::string& bytes, Ticket& ticket) {
  {
    std::lock_guard lock(mutex_);
    // After stop the callback is skipped, but the ticket is still marked done so that no receive
    // is left waiting.
    if (stopped_) {
      ticket.done = true;
      changed_.notify_all();
      return;
    }
  }
  if (auto app = app_.lock()) {
    HandOver handover = read_handover_text(bytes);
    callback_(app, std::move(handover.args), std::move(handover.cwd));
  }
  std::lock_guard lock(mutex_);
  ticket.done = true;
  ticket.relayed = true;
  changed_.notify_all();
}

void Relay::stop() {
  std::lock_guard lock(mutex_);
  // Wakes every blocked receive, so that the endpoint thread returns promptly before the endpoint
  // is destroyed.
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace weft::single_instance
