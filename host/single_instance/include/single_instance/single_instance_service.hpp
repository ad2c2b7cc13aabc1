#pragma once
// Keeps one copy of the program per user and display; a second launch hands its arguments and
// working directory to it and ends during its own start-up.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/service.hpp"
#include "single_instance/instance_channel.hpp"

namespace weft::single_instance {

// Called on the main thread with the second launch's arguments (program path first) and its
// working directory.
using SecondInstanceCallback = std::function<void(const shell::AppHandle&, std::vector<std::string>, std::string)>;

class Relay;

class SingleInstanceService final : public shell::Service {
 public:
  // Guards this session's copies (the channel is made from the environment at setup).
  explicit SingleInstanceService(SecondInstanceCallback on_second_instance);
  // Guards through the given channel.
  SingleInstanceService(SecondInstanceCallback on_second_instance, std::shared_ptr<InstanceChannel> channel);
  ~SingleInstanceService() override;

  std::string_view name() const override { return "single-instance"; }

  // First of the program's services. The first copy takes the lock and opens its endpoint. A
  // second launch that reaches the first copy hands over, runs the shell's clean-up and ends the
  // process with status 0; one that reaches nobody goes on as a copy of its own with no guard;
  // one whose hand-over text is longer than kLongestHandOverText fails.
  weft::Result<void> setup(const shell::AppHandle& app) override;
  // On the exit event: closes the endpoint and releases the lock, so that the next launch (a
  // restart's included) becomes the first copy.
  void on_event(const shell::AppHandle& app, shell::RunEvent& event) override;

  // Whether this process holds the guard.
  bool is_first_copy() const { return lock_ != nullptr; }

 private:
  void release_guard();

  SecondInstanceCallback on_second_instance_;
  std::shared_ptr<InstanceChannel> channel_;
  // The guard state of a first copy.
  std::unique_ptr<InstanceLock> lock_;
  std::shared_ptr<Relay> relay_;
  std::unique_ptr<InstanceEndpoint> endpoint_;
};

}  // namespace weft::single_instance
