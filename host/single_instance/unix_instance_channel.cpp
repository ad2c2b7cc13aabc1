#include "single_instance/unix_instance_channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "unique_fd.hpp"

namespace weft::single_instance {

namespace {

using Clock = std::chrono::steady_clock;

// How long a first copy waits for the whole message once a sender has connected.
constexpr auto kMessageReadLimit = std::chrono::seconds(5);
constexpr size_t kHeaderBytes = 12;
constexpr size_t kAnswerBytes = 8;
// The answer's value: the hand-over ran, or the message was refused unread for its size.
constexpr uint64_t kHandedOverAnswer = 1;
constexpr uint64_t kRefusedAnswer = 0;

void put_little_endian(unsigned char* out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t get_little_endian(const unsigned char* in, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
}

bool send_all(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Blocking read of exactly `size` bytes; false at the end of the stream or on an error.
bool receive_all(int fd, void* data, size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class UnixLock final : public InstanceLock {
 public:
  explicit UnixLock(UniqueFd fd) : fd_(std::move(fd)) {}
  // Closing the only descriptor of the open file releases the flock() lock. The file itself
  // stays: removing it would let two copies lock two different files of one name.
  ~UnixLock() override = default;

 private:
  UniqueFd fd_;
};

class UnixEndpoint final : public InstanceEndpoint {
 public:
  UnixEndpoint(UniqueFd listener, UniqueFd wake_read, UniqueFd wake_write, std::filesystem::path path,
               MessageReceiver receiver)
      : listener_(std::move(listener)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)),
        path_(std::move(path)),
        receiver_(std::move(receiver)) {
    thread_ = std::thread([this] { serve(); });
  }

  ~UnixEndpoint() override {
    // The wake pipe stays readable from now on, which ends every wait of the endpoint's thread.
    const char byte = 1;
    while (::write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::unlink(path_.c_str());
    // Closing the listener refuses senders still waiting to be accepted; they start on their own.
  }

 private:
  // A sender whose message is still coming in.
  struct Connection {
    UniqueFd fd;
    Clock::time_point deadline;
    unsigned char header[kHeaderBytes] = {};
    size_t header_read = 0;
    uint64_t tag = 0;
    size_t size = 0;  // announced by the header
    std::string bytes;
  };
  enum class Progress { Waiting, Complete, Dropped };

  bool woken() const {
    pollfd wake{wake_read_.get(), POLLIN, 0};
    return ::poll(&wake, 1, 0) > 0;
  }

  // One thread serves every sender at once: each connection is read as its bytes arrive, so a
  // sender that connects and stays silent holds up nobody but itself, until its time is up.
  void serve() {
    std::vector<pollfd> fds;
    while (true) {
      const auto now = Clock::now();
      std::erase_if(connections_, [&](const Connection& c) { return c.deadline <= now; });
      int timeout = -1;
      if (!connections_.empty()) {
        // The oldest connection is the first to run out of time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(connections_.front().deadline - now);
        timeout = static_cast<int>(std::max<int64_t>(left.count(), 1));
      }
      fds.assign({{wake_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}});
      for (const auto& connection : connections_) fds.push_back({connection.fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      if (fds[1].revents & (POLLERR | POLLNVAL)) return;

      // Senders that have sent something are read before new ones are taken in, so that a flood
      // of new connections cannot push out a sender whose message is already waiting.
      std::vector<Connection> complete;
      for (size_t i = connections_.size(); i-- > 0;) {
        if (fds[2 + i].revents == 0) continue;
        const Progress progress = read_some(connections_[i]);
        if (progress == Progress::Waiting) continue;
        if (progress == Progress::Complete) complete.push_back(std::move(connections_[i]));
        connections_.erase(connections_.begin() + static_cast<ptrdiff_t>(i));
      }
      // Oldest first, as they came.
      for (auto it = complete.rbegin(); it != complete.rend(); ++it) {
        if (woken()) return;
        deliver(*it);
      }
      if (fds[1].revents & POLLIN) accept_waiting();
    }
  }

  void accept_waiting() {
    while (true) {
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // EAGAIN: nobody else waits. Out of descriptors or a similar passing shortage: pause
        // briefly instead of spinning.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          pollfd wake{wake_read_.get(), POLLIN, 0};
          ::poll(&wake, 1, 100);
        }
        return;
      }
      // Only this user's processes may hand over; anyone else is dropped unanswered.
      if (peer_uid(connection.get()) != ::geteuid()) continue;
      // At the limit the oldest sender, the one nearest to running out of time, makes room.
      if (connections_.size() >= kMostWaitingSenders) connections_.erase(connections_.begin());
      Connection added;
      added.fd = std::move(connection);
      added.deadline = Clock::now() + kMessageReadLimit;
      connections_.push_back(std::move(added));
    }
  }

  // Reads what the sender has sent so far, without waiting.
  Progress read_some(Connection& c) {
    while (c.header_read < kHeaderBytes) {
      const ssize_t n = ::recv(c.fd.get(), c.header + c.header_read, kHeaderBytes - c.header_read, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
      if (n <= 0) return Progress::Dropped;
      c.header_read += static_cast<size_t>(n);
      if (c.header_read < kHeaderBytes) continue;
      c.tag = get_little_endian(c.header, 8);
      const uint64_t size = get_little_endian(c.header + 8, 4);
      if (size > kLongestHandOverText) {
        // Refused before a byte of it is read: the sender learns why it gets no hand-over.
        answer(c.fd.get(), kRefusedAnswer);
        return Progress::Dropped;
      }
      c.size = static_cast<size_t>(size);
    }
    char buffer[16384];
    while (c.bytes.size() < c.size) {
      const size_t wanted = std::min(sizeof buffer, c.size - c.bytes.size());
      const ssize_t n = ::recv(c.fd.get(), buffer, wanted, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
      if (n <= 0) return Progress::Dropped;
      c.bytes.append(buffer, static_cast<size_t>(n));
    }
    return Progress::Complete;
  }

  void deliver(Connection& c) {
    if (!receiver_(c.tag, std::move(c.bytes))) return;
    answer(c.fd.get(), kHandedOverAnswer);
  }

  static void answer(int fd, uint64_t value) {
    unsigned char bytes[kAnswerBytes];
    put_little_endian(bytes, value, sizeof bytes);
    send_all(fd, bytes, sizeof bytes);
  }

  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::filesystem::path path_;
  MessageReceiver receiver_;
  std::thread thread_;
  // Senders whose messages are still coming in, oldest first (so in the order of their deadlines).
  std::vector<Connection> connections_;
};

bool is_private_folder_of_mine(const std::filesystem::path& folder) {
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

}  // namespace

std::filesystem::path session_runtime_directory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    return std::filesystem::path(runtime);
  const std::filesystem::path fallback = "/tmp/weft-" + std::to_string(::geteuid());
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!is_private_folder_of_mine(fallback)) return {};
  return fallback;
}

std::string display_tag(std::string_view display) {
  std::string tag(display);
  // The screen number after the display number does not make another display.
  if (const size_t colon = tag.rfind(':'); colon != std::string::npos) {
    const size_t dot = tag.find('.', colon);
    if (dot != std::string::npos && dot + 1 < tag.size() &&
        tag.find_first_not_of("0123456789", dot + 1) == std::string::npos)
      tag.erase(dot);
  }
  for (char& c : tag) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == ':' || c == '-';
    if (!kept) c = '_';
  }
  return tag;
}

UnixInstanceChannel::UnixInstanceChannel(std::filesystem::path directory, std::string_view display)
    : directory_(std::move(directory)), display_(display_tag(display)) {}

std::shared_ptr<UnixInstanceChannel> UnixInstanceChannel::for_current_session() {
  const char* display = std::getenv("DISPLAY");
  return std::make_shared<UnixInstanceChannel>(session_runtime_directory(), display ? display : "");
}

std::string UnixInstanceChannel::name_with_display(std::string name) const {
  if (!display_.empty()) name += "@" + display_;
  return name;
}

std::filesystem::path UnixInstanceChannel::lock_path(const GuardNames& names) const {
  return directory_ / name_with_display(names.mutex);
}

std::filesystem::path UnixInstanceChannel::socket_path(const GuardNames& names) const {
  return directory_ / name_with_display(names.window_class + "." + names.window_title);
}

LockAttempt UnixInstanceChannel::lock(const GuardNames& names) {
  if (directory_.empty()) return {};
  UniqueFd fd(::open(lock_path(names).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return {};
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {LockState::HeldByAnotherCopy, nullptr};
    return {};
  }
  return {LockState::Acquired, std::make_unique<UnixLock>(std::move(fd))};
}

std::unique_ptr<InstanceEndpoint> UnixInstanceChannel::open_endpoint(const GuardNames& names,
                                                                     MessageReceiver receiver) {
  if (directory_.empty()) return nullptr;
  const std::filesystem::path path = socket_path(names);
  const auto address = socket_address(path);
  if (!address) return nullptr;
  // A socket file left by a copy that crashed: the lock is ours now, so it belongs to nobody.
  ::unlink(path.c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return nullptr;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return nullptr;
  ::chmod(path.c_str(), 0600);
  if (::listen(listener.get(), static_cast<int>(kMostWaitingSenders)) != 0) {
    ::unlink(path.c_str());
    return nullptr;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::make_unique<UnixEndpoint>(std::move(listener), UniqueFd(wake[0]), UniqueFd(wake[1]), path,
                                        std::move(receiver));
}

SendOutcome UnixInstanceChannel::send(const GuardNames& names, uint64_t tag, std::string_view bytes) {
  if (directory_.empty()) return SendOutcome::Unreachable;
  if (bytes.size() > kLongestHandOverText) return SendOutcome::Refused;
  const auto address = socket_address(socket_path(names));
  if (!address) return SendOutcome::Unreachable;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return SendOutcome::Unreachable;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return SendOutcome::Unreachable;
  // The arguments and the working directory go to a first copy of this user only.
  if (peer_uid(fd.get()) != ::geteuid()) return SendOutcome::Unreachable;

  unsigned char header[kHeaderBytes];
  put_little_endian(header, tag, 8);
  put_little_endian(header + 8, bytes.size(), 4);
  if (!send_all(fd.get(), header, sizeof header) || !send_all(fd.get(), bytes.data(), bytes.size()))
    return SendOutcome::Unreachable;
  unsigned char answer[kAnswerBytes];
  if (!receive_all(fd.get(), answer, sizeof answer)) return SendOutcome::Unreachable;
  return get_little_endian(answer, sizeof answer) == kRefusedAnswer ? SendOutcome::Refused : SendOutcome::Answered;
}

}  // namespace weft::single_instance
