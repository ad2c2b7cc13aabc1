#pragma once
// The single-instance channel on Linux: a lock file held with flock() and a Unix-domain stream
// socket, both in the session's runtime folder and named from the guard names and the X display,
// so that another user or another display has guards of its own. The holder accepts senders of
// its own user only (SO_PEERCRED), and a sender talks only to a holder of its own user.
//
// A message is the tag (8 bytes, little-endian), the byte count (4 bytes, little-endian) and the
// bytes; the answer is 8 bytes, little-endian: 1 once the message was taken, 0 when its byte
// count is over kLongestHandOverText (the bytes are then not read). The holder serves every
// sender at once, each for at most five seconds, so that a sender that stalls holds up nobody.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "single_instance/instance_channel.hpp"

namespace weft::single_instance {

// Senders whose messages a holder reads at once; a further one pushes out the oldest, so that
// many silent peers cannot use up the first copy's descriptors.
inline constexpr size_t kMostWaitingSenders = 64;

// The folder for the guard files: $XDG_RUNTIME_DIR when it is an absolute path, otherwise
// "/tmp/weft-<uid>", made (mode 0700) when missing and used only when it is a real folder of this
// user that nobody else may enter. Empty when there is no such folder.
std::filesystem::path session_runtime_directory();

// The display part of the guard files' names: the display name without its screen number (":0.0"
// and ":0" are one display), each character other than letters, digits and "._:-" replaced by "_".
std::string display_tag(std::string_view display);

class UnixInstanceChannel final : public InstanceChannel {
 public:
  // Guard files in `directory` (none when it is empty: every launch then starts on its own),
  // named for `display` (raw, as in $DISPLAY).
  UnixInstanceChannel(std::filesystem::path directory, std::string_view display);
  // The channel of this session: session_runtime_directory() and $DISPLAY.
  static std::shared_ptr<UnixInstanceChannel> for_current_session();

  // identifier + "-sim" + "@" + display.
  std::filesystem::path lock_path(const GuardNames& names) const;
  // The window class and title joined by "." + "@" + display.
  std::filesystem::path socket_path(const GuardNames& names) const;

  LockAttempt lock(const GuardNames& names) override;
  std::unique_ptr<InstanceEndpoint> open_endpoint(const GuardNames& names, MessageReceiver receiver) override;
  SendOutcome send(const GuardNames& names, uint64_t tag, std::string_view bytes) override;

 private:
  std::string name_with_display(std::string name) const;

  std::filesystem::path directory_;
  std::string display_;
};

}  // namespace weft::single_instance
