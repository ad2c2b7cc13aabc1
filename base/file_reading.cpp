#include "base/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace weft {

namespace {
// The first buffer of a file whose size tells nothing, and the least a full buffer grows by.
constexpr size_t kGrowthStep = 64 * 1024;
}  // namespace

std::expected<UniqueFd, int> open_without_waiting(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  UniqueFd opened(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  if (S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return std::unexpected(errno);
  }
  return opened;
}

std::expected<std::vector<uint8_t>, int> read_to_end(int fd, size_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  // A regular file's size is trusted only when it says something: files of /proc say 0.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  uint64_t left = 0;
  if (sized) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    left = static_cast<uint64_t>(info.st_size - std::clamp<off_t>(position, 0, info.st_size));
    if (left > limit) return std::unexpected(EFBIG);
  }
  std::vector<uint8_t> out(sized ? static_cast<size_t>(left) : std::min(kGrowthStep, limit));
  size_t filled = 0;
  while (true) {
    if (filled < out.size()) {
      const ssize_t count = ::read(fd, out.data() + filled, out.size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return std::unexpected(errno);
      if (count == 0) break;
      filled += static_cast<size_t>(count);
      continue;
    }
    // The buffer is full: a read into a small one tells the end from more bytes (a file that
    // grows, or one whose size tells nothing), so that reaching the end costs no bigger buffer.
    uint8_t more[16384];
    const ssize_t count = ::read(fd, more, sizeof more);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected(errno);
    if (count == 0) break;
    if (filled + static_cast<size_t>(count) > limit) return std::unexpected(EFBIG);
    out.resize(std::min(out.size() + std::max(out.size() / 2, kGrowthStep), limit));
    std::copy_n(more, count, out.data() + filled);
    filled += static_cast<size_t>(count);
  }
  out.resize(filled);
  return out;
}

}  // namespace weft
