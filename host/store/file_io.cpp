#include "store/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.hpp"

namespace weft::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kSuffixDigits = 16;

weft::Result<void> os_failure(int number) { return weft::fail(os_error_text(number)); }

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("{:016x}", generator());
}

// The text of a symbolic link; none when `path` is no link or cannot be read.
std::optional<std::string> read_link(const fs::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t count = ::readlink(path.c_str(), target.data(), target.size());
    if (count < 0) return std::nullopt;
    if (static_cast<size_t>(count) < target.size()) {
      target.resize(static_cast<size_t>(count));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Flushes a folder's entries (a rename in it) to disk. A file system that cannot flush folders
// answers EINVAL; there is nothing more to do then.
weft::Result<void> sync_folder(const fs::path& folder) {
  weft::UniqueFd handle(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle) return os_failure(errno);
  if (::fsync(handle.get()) != 0 && errno != EINVAL) return os_failure(errno);
  return {};
}

}  // namespace

weft::Result<std::string> read_whole_file(const fs::path& path) {
  weft::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return weft::fail(os_error_text(errno));
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return weft::fail(os_error_text(errno));
    }
    if (count == 0) break;
    content.append(buffer, static_cast<size_t>(count));
  }
  return content;
}

fs::path link_target(const fs::path& path) {
  // As many links as the system itself follows in one path; a longer chain (or a loop) is
  // left to the open, which then fails with the system's own error.
  constexpr int kLongestChain = 40;
  fs::path current = path;
  for (int hops = 0; hops < kLongestChain; ++hops) {
    auto target = read_link(current);
    if (!target) return current;
    fs::path next(*target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return path;
}

fs::path resolved_file(const fs::path& path) {
  const fs::path target = link_target(path);
  std::error_code error;
  fs::path folder = fs::weakly_canonical(fs::absolute(target, error).parent_path(), error);
  if (error) return target;
  return folder / target.filename();
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with('.') || name.size() < 1 + kTemporaryMark.size() + kSuffixDigits) return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixDigits);
  if (name.substr(name.size() - kSuffixDigits - kTemporaryMark.size(), kTemporaryMark.size()) != kTemporaryMark)
    return false;
  for (char c : suffix)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void remove_stale_temporaries(const fs::path& folder, std::chrono::seconds young) {
  weft::UniqueFd folder_handle(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_handle) return;
  DIR* listing = ::fdopendir(::dup(folder_handle.get()));
  if (!listing) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing))
    if (is_temporary_name(entry->d_name)) candidates.emplace_back(entry->d_name);
  ::closedir(listing);

  for (const auto& name : candidates) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO under such a name is nothing of ours.
    weft::UniqueFd file(
        ::openat(folder_handle.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) continue;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A writer holds the lock from just after it made the file until the rename.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (info.st_size == 0 && std::time(nullptr) - info.st_mtime < young.count()) continue;
    ::unlinkat(folder_handle.get(), name.c_str(), 0);
  }
}

weft::Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), error);
    if (error) return os_failure(error.value());
  }
  const fs::path target = link_target(path);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;

  // A name of its own per attempt, so that two writers never share a temporary file.
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = target;
    temporary.replace_filename("." + target.filename().string() + std::string(kTemporaryMark) + random_suffix());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return os_failure(errno);
  }
  if (fd < 0) return os_failure(EEXIST);
  weft::UniqueFd file(fd);

  auto give_up = [&](int number) {
    ::unlink(temporary.c_str());
    return os_failure(number);
  };
  // The lock tells remove_stale_temporaries that this file's writer is alive.
  if (::flock(file.get(), LOCK_EX) != 0) return give_up(errno);
  if (exists && ::fchmod(file.get(), existing.st_mode & 07777) != 0) return give_up(errno);
  if (!weft::write_all(file.get(), bytes)) return give_up(errno);
  if (::fsync(file.get()) != 0) return give_up(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return give_up(errno);
  // Closing only now keeps the lock until the name is gone.
  if (file.close_now() != 0) return os_failure(errno);
  if (auto synced = sync_folder(target.parent_path()); !synced) return synced;
  remove_stale_temporaries(target.parent_path());
  return {};
}

}  // namespace weft::store
