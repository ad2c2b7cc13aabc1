#pragma once
// What the single-instance guard asks of the operating system: a lock that one copy holds, an
// endpoint where the holder receives messages, and a way for a later copy to send one message
// and wait for its answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "single_instance/handover.hpp"

namespace weft::single_instance {

// The held guard lock; destroying it releases the lock.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// The first copy's endpoint; destroying it stops receiving and removes the endpoint, so that no
// later launch finds it.
class InstanceEndpoint {
 public:
  virtual ~InstanceEndpoint() = default;
};

// Receives one message (its tag and bytes) on the endpoint's own thread. Returning true answers
// the sender; false ends the conversation without an answer. The owner must make it return
// promptly once it is about to destroy the endpoint.
using MessageReceiver = std::function<bool(uint64_t tag, std::string bytes)>;

enum class LockState {
  Acquired,          // this process is the first copy
  HeldByAnotherCopy, // a copy of this user on this display holds it
  Unavailable,       // the lock could not be made (no usable folder, no file)
};

// How a sent message fared.
enum class SendOutcome {
  Answered,     // the endpoint took the message and answered
  Refused,      // the message is longer than an endpoint takes (kLongestHandOverText)
  Unreachable,  // no endpoint of this user, or it ended the conversation without answering
};

struct LockAttempt {
  LockState state = LockState::Unavailable;
  std::unique_ptr<InstanceLock> lock;  // only when Acquired
};

class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;
  virtual LockAttempt lock(const GuardNames& names) = 0;
  // Opens the endpoint of the lock's holder; null when it cannot be made (later launches then
  // find no first copy and start on their own).
  virtual std::unique_ptr<InstanceEndpoint> open_endpoint(const GuardNames& names, MessageReceiver receiver) = 0;
  // Sends one message to the endpoint and waits for the answer, without a time limit.
  virtual SendOutcome send(const GuardNames& names, uint64_t tag, std::string_view bytes) = 0;
};

}  // namespace weft::single_instance
