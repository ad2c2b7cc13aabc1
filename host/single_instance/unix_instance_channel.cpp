#include "single_instance/unix_instance_channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "unique_fd.hpp"

namespace weft::single_instance {

namespace {

using Clock = std::chrono::steady_clock;

// How long a first copy waits for the rest of a message once a sender has connected: a sender that
// stalls must not keep later launches waiting behind it.
constexpr auto kMessageReadLimit = std::chrono::seconds(5);
constexpr size_t kHeaderBytes = 12;
constexpr size_t kAnswerBytes = 8;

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
  bool woken() const {
    pollfd wake{wake_read_.get(), POLLIN, 0};
    return ::poll(&wake, 1, 0) > 0;
  }

  void serve() {
    while (true) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLNVAL)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) {
        // Out of descriptors or a similar passing shortage: pause briefly instead of spinning.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
          pollfd wake{wake_read_.get(), POLLIN, 0};
          ::poll(&wake, 1, 100);
        }
        continue;
      }
      converse(connection.get());
    }
  }

  // Reads exactly `size` bytes before the deadline; false when the sender stops, the time is up
  // or the endpoint is being closed.
  bool read_before(int fd, char* out, size_t size, Clock::time_point deadline) {
    while (size > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) return false;
      if (ready == 0) continue;
      const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      out += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void converse(int fd) {
    // Only this user's processes may hand over; anyone else is dropped unanswered.
    if (peer_uid(fd) != ::geteuid()) return;
    const auto deadline = Clock::now() + kMessageReadLimit;
    unsigned char header[kHeaderBytes];
    if (!read_before(fd, reinterpret_cast<char*>(header), sizeof header, deadline)) return;
    const uint64_t tag = get_little_endian(header, 8);
    const uint64_t size = get_little_endian(header + 8, 4);
    if (size > kMaxHandOverBytes) return;
    std::string bytes(size, '\0');
    if (!read_before(fd, bytes.data(), bytes.size(), deadline)) return;
    if (woken() || !receiver_(tag, std::move(bytes))) return;
    unsigned char answer[kAnswerBytes];
    put_little_endian(answer, 1, sizeof answer);
    send_all(fd, answer, sizeof answer);
  }

  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::filesystem::path path_;
  MessageReceiver receiver_;
  std::thread thread_;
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
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return nullptr;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return nullptr;
  ::chmod(path.c_str(), 0600);
  if (::listen(listener.get(), 16) != 0) {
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

bool UnixInstanceChannel::send(const GuardNames& names, uint64_t tag, std::string_view bytes) {
  if (directory_.empty() || bytes.size() > kMaxHandOverBytes) return false;
  const auto address = socket_address(socket_path(names));
  if (!address) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return false;
  // The arguments and the working directory go to a first copy of this user only.
  if (peer_uid(fd.get()) != ::geteuid()) return false;

  unsigned char header[kHeaderBytes];
  put_little_endian(header, tag, 8);
  put_little_endian(header + 8, bytes.size(), 4);
  if (!send_all(fd.get(), header, sizeof header) || !send_all(fd.get(), bytes.data(), bytes.size())) return false;
  unsigned char answer[kAnswerBytes];
  return receive_all(fd.get(), answer, sizeof answer);
}

}  // namespace weft::single_instance
