#pragma once
// The relay record of a first copy: takes a hand-over message on the endpoint's thread, runs the
// callback on the main thread and lets the sender's answer go only after it has run.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "shell/app.hpp"
#include "single_instance/single_instance_service.hpp"

namespace weft::single_instance {

class Relay : public std::enable_shared_from_this<Relay> {
 public:
  // The application is held weakly: the relay belongs to a service the application owns.
  Relay(const shell::AppHandle& app, SecondInstanceCallback callback);

  // On the endpoint's thread. A message with another tag is answered at once and changes nothing;
  // a hand-over is answered once the callback has run on the main thread. False (no answer) when
  // the relay stops first.
  bool receive(uint64_t tag, std::string bytes);

  // Ends every wait and keeps relays still queued for the main thread from running.
  void stop();

 private:
  struct Ticket {
    bool done = false;
    bool relayed = false;
  };
  void relay_on_main_thread(const std::string& bytes, Ticket& ticket);

  std::weak_ptr<shell::App> app_;
  SecondInstanceCallback callback_;
  std::mutex mutex_;  // guards stopped_ and every ticket
  std::condition_variable changed_;
  bool stopped_ = false;
};

}  // namespace weft::single_instance
