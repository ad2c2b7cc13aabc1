#include "single_instance/single_instance_service.hpp"

#include "relay.hpp"
#include "shell/app.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/launch_facts.hpp"
#include "single_instance/unix_instance_channel.hpp"

namespace weft::single_instance {

SingleInstanceService::SingleInstanceService(SecondInstanceCallback on_second_instance)
    : on_second_instance_(std::move(on_second_instance)) {}

SingleInstanceService::SingleInstanceService(SecondInstanceCallback on_second_instance,
                                             std::shared_ptr<InstanceChannel> channel)
    : on_second_instance_(std::move(on_second_instance)), channel_(std::move(channel)) {}

SingleInstanceService::~SingleInstanceService() { release_guard(); }

weft::Result<void> SingleInstanceService::setup(const shell::AppHandle& app) {
  if (!channel_) channel_ = UnixInstanceChannel::for_current_session();
  const GuardNames names = guard_names(app->context().config.identifier);

  LockAttempt attempt = channel_->lock(names);
  switch (attempt.state) {
    case LockState::Acquired:
      lock_ = std::move(attempt.lock);
      relay_ = std::make_shared<Relay>(app, on_second_instance_);
      endpoint_ = channel_->open_endpoint(names, [relay = relay_](uint64_t tag, std::string bytes) {
        return relay->receive(tag, std::move(bytes));
      });
      return {};

    case LockState::HeldByAnotherCopy: {
      const std::vector<std::string> arguments = current_process_arguments();
      const std::string text = make_handover_text(current_working_directory_text(), arguments);
      switch (channel_->send(names, kHandOverDataTag, text)) {
        case SendOutcome::Answered:
          app->clean_up();
          app->end_process(0);
          // Reached only where the process end is replaced (tests): nothing else may start.
          return weft::fail("the launch was handed over to the running copy");
        case SendOutcome::Refused:
          // A fatal failure: a copy of its own beside the running one would share its files.
          return weft::fail("the launch's arguments and working directory take " + std::to_string(text.size()) +
                               " bytes, more than the " + std::to_string(kLongestHandOverText) +
                               " bytes that the running copy takes");
        case SendOutcome::Unreachable:
          // The first copy is not reachable (not ready yet, or ending): go on as a copy of its own.
          on_second_instance_ = nullptr;
          return {};
      }
      return {};
    }

    case LockState::Unavailable:
      // No guard can be had here: this copy runs on its own and later launches do the same.
      return {};
  }
  return {};
}

void SingleInstanceService::on_event(const shell::AppHandle&, shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::Exit) release_guard();
}

void SingleInstanceService::release_guard() {
  // The relay stops first, so that a hand-over waiting for the main thread (which is here now)
  // lets the endpoint's thread go; the endpoint goes before the lock, so that its socket is
  // removed while no other copy can have made a new one.
  if (relay_) relay_->stop();
  endpoint_.reset();
  relay_.reset();
  lock_.reset();
}

}  // namespace weft::single_instance
