#include "fs_dialog/fs_operations.hpp"
#include "base/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <expected>
#include <system_error>

#include "bridge/text_codec.hpp"

namespace weft::fs_dialog {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string with_path(std::string_view what, const fs::path& path, int error_number) {
  return std::string(what) + path.string() + " with error: " + os_error_text(error_number);
}

// Windows attribute bits as the page library knows them: read-only 1, folder 16, reparse point
// (a symbolic link) 1024, and "normal" 128 for a file without any other bit.
uint64_t attribute_bits(uint32_t mode) {
  uint64_t bits = 0;
  if ((mode & 0222) == 0) bits |= 1;
  if (S_ISDIR(mode)) bits |= 16;
  if (S_ISLNK(mode)) bits |= 1024;
  return bits == 0 ? 128 : bits;
}

ordered_json milliseconds(const struct statx_timestamp& time, bool present) {
  if (!present) return nullptr;
  return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

ordered_json details(const struct statx& info) {
  ordered_json out = ordered_json::object();
  out["isFile"] = S_ISREG(info.stx_mode);
  out["isDirectory"] = S_ISDIR(info.stx_mode);
  out["isSymlink"] = S_ISLNK(info.stx_mode);
  out["size"] = info.stx_size;
  out["mtime"] = milliseconds(info.stx_mtime, info.stx_mask & STATX_MTIME);
  out["atime"] = milliseconds(info.stx_atime, info.stx_mask & STATX_ATIME);
  out["birthtime"] = milliseconds(info.stx_btime, info.stx_mask & STATX_BTIME);
  out["readonly"] = (info.stx_mode & 0222) == 0;
  out["fileAttribues"] = attribute_bits(info.stx_mode);
  for (const char* member : {"dev", "ino", "mode", "nlink", "uid", "gid", "rdev", "blksize", "blocks"}) {
    out[member] = nullptr;
  }
  return out;
}

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

// An open that found the file outside the scopes (no errno has this value).
constexpr int kOutsideScopes = -1;

// "forbidden path: " for a file outside the scopes, else `what` + the path + the system's error.
std::string open_failure(std::string_view what, const ScopedFile& file, int error_number) {
  if (error_number == kOutsideScopes) return "forbidden path: " + file.shown.string();
  return with_path(what, file.shown, error_number);
}

// Opens the judged path with `flags`, not following a link in its last component, then judges
// the file actually opened by its descriptor's real path: a folder on the way that became a link
// after the check leads the open outside the scopes, and such a file is closed unread. Opens
// without waiting, as a FIFO would hold the open until a writer (or a reader) comes; a regular
// file goes back to blocking use, any other stays non-blocking, so that reading an empty FIFO
// answers with the system's error instead of holding a worker for ever.
std::expected<UniqueFd, int> open_inside(const ScopedFile& file, int flags, mode_t mode = 0666) {
  flags |= O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(file.path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  UniqueFd opened(fd);
  const auto real = descriptor_path(fd);
  if (!real || !file.inside || !file.inside(*real)) return std::unexpected(kOutsideScopes);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  if (S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return std::unexpected(errno);
  }
  return opened;
}

}  // namespace




std::optional<std::string> descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  return target;
}

weft::Result<UniqueFd> open_file(const ScopedFile& file, const FileOpenOptions& options) {
  const auto invalid = [&] { return weft::fail(with_path("failed to open file at path: ", file.shown, EINVAL)); };
  int flags = 0;
  if (options.append) {
    flags |= (options.read ? O_RDWR : O_WRONLY) | O_APPEND;
  } else if (options.read && options.write) {
    flags |= O_RDWR;
  } else if (options.write) {
    flags |= O_WRONLY;
  } else if (options.read) {
    flags |= O_RDONLY;
  } else {
    return invalid();
  }
  if (!options.write && !options.append && (options.truncate || options.create || options.create_new)) return invalid();
  if (options.append && options.truncate && !options.create_new) return invalid();
  if (options.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  // Truncation waits until the file is known to lie inside the scopes.
  auto opened = open_inside(file, flags);
  if (!opened) return weft::fail(open_failure("failed to open file at path: ", file, opened.error()));
  if (options.truncate && !options.create_new) {
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0 || (S_ISREG(info.st_mode) && ::ftruncate(opened->get(), 0) != 0)) {
      return weft::fail(with_path("failed to open file at path: ", file.shown, errno));
    }
  }
  return std::move(*opened);
}

weft::Result<ordered_json> path_details(const fs::path& path, bool follow_links) {
  struct statx info {};
  const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, kStatxMask, &info) != 0) {
    return weft::fail(with_path("failed to get metadata of path: ", path, errno));
  }
  return details(info);
}

weft::Result<ordered_json> descriptor_details(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &info) != 0) {
    return weft::fail("failed to get metadata of file with error: " + os_error_text(errno));
  }
  return details(info);
}

weft::Result<std::vector<uint8_t>> read_chunk(int fd, uint32_t len) {
  // The buffer holds what the file can still give from its position, but at least
  // kSmallestReadBuffer (a file of unknown size, a FIFO or a file of /proc may give more than its
  // size says), never more than the page asked for nor more than one reply can carry. A page's
  // `len` of 4 GiB on a small file therefore costs kilobytes.
  size_t buffer = std::min<size_t>(len, kLargestFileReply);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position >= 0) {
      const uint64_t left = info.st_size > position ? static_cast<uint64_t>(info.st_size - position) : 0;
      buffer = std::min<uint64_t>(buffer, std::max<uint64_t>(left, kSmallestReadBuffer));
    }
  } else {
    buffer = std::min(buffer, kSmallestReadBuffer);
  }
  std::vector<uint8_t> out(buffer + 8, 0);
  ssize_t count;
  do {
    count = ::read(fd, out.data(), buffer);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return weft::fail("faied to read bytes from file with error: " + os_error_text(errno));
  const auto read = static_cast<uint64_t>(count);
  for (int i = 0; i < 8; ++i) out[buffer + i] = static_cast<uint8_t>(read >> (56 - 8 * i));
  return out;
}

weft::Result<std::vector<uint8_t>> read_whole_file(const ScopedFile& scoped) {
  auto file = open_file(scoped, FileOpenOptions{});
  if (!file) return std::unexpected(file.error());
  const auto failed = [&](int error_number) {
    return weft::fail(with_path("failed to read file as text at path: ", scoped.shown, error_number));
  };
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return failed(errno);
  // A regular file is read straight into a buffer of its size, so the reply is the only copy; a
  // file larger than one reply can carry is refused before anything is read.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  if (sized && static_cast<uint64_t>(info.st_size) > kLargestFileReply) return failed(EFBIG);
  std::vector<uint8_t> out(sized ? static_cast<size_t>(info.st_size) : kSmallestReadBuffer);
  size_t filled = 0;
  while (true) {
    if (filled < out.size()) {
      const ssize_t count = ::read(file->get(), out.data() + filled, out.size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return failed(errno);
      if (count == 0) break;
      filled += static_cast<size_t>(count);
      continue;
    }
    // The buffer is full: a read into a small one tells the end from more bytes (a file that
    // grows, or one whose size tells nothing), so that reaching the end costs no bigger buffer.
    uint8_t more[16384];
    const ssize_t count = ::read(file->get(), more, sizeof more);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed(errno);
    if (count == 0) break;
    if (out.size() + static_cast<size_t>(count) > kLargestFileReply) return failed(EFBIG);
    out.resize(std::min(out.size() + std::max(out.size() / 2, kSmallestReadBuffer), kLargestFileReply));
    std::copy_n(more, count, out.data() + filled);
    filled += static_cast<size_t>(count);
  }
  out.resize(filled);
  return out;
}

weft::Result<std::FILE*> open_line_reader(const ScopedFile& scoped) {
  auto file = open_file(scoped, FileOpenOptions{});
  if (!file) return std::unexpected(file.error());
  std::FILE* stream = ::fdopen(file->get(), "rb");  // on failure the descriptor stays ours
  if (!stream) return weft::fail(with_path("failed to open file at path: ", scoped.shown, errno));
  (void)file->release();  // the stream owns the descriptor now
  return stream;
}

weft::Result<std::vector<uint8_t>> read_next_line(std::FILE* file) {
  std::vector<uint8_t> line;
  while (true) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      if (std::ferror(file)) return weft::fail("failed to read line with error: " + os_error_text(errno));
      if (line.empty()) return std::vector<uint8_t>{1};
      break;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    line.push_back(static_cast<uint8_t>(c));
  }
  line.push_back(0);
  return line;
}

weft::Result<ordered_json> read_folder(const ScopedFile& folder) {
  auto opened = open_inside(folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return weft::fail(open_failure("failed to read directory at path: ", folder, opened.error()));
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(opened->get()), &::closedir);
  if (!dir) return weft::fail(with_path("failed to read directory at path: ", folder.shown, errno));
  (void)opened->release();  // the folder stream owns the descriptor now
  ordered_json entries = ordered_json::array();
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (bridge::utf8_lossy(name) != name) continue;
    // The type from the entry itself, without following links; asked of the system when the
    // folder's file system does not say, and all false when that fails too.
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) type = IFTODT(info.st_mode);
    }
    ordered_json item = ordered_json::object();
    item["name"] = name;
    item["isDirectory"] = type == DT_DIR;
    item["isFile"] = type == DT_REG;
    item["isSymlink"] = type == DT_LNK;
    entries.push_back(std::move(item));
  }
  return entries;
}

weft::Result<void> make_folder(const fs::path& path, bool recursive) {
  std::error_code error;
  if (recursive) {
    fs::create_directories(path, error);
  } else if (::mkdir(path.c_str(), 0777) != 0) {
    error = std::error_code(errno, std::system_category());
  }
  if (error) return weft::fail(with_path("failed to create directory at path: ", path, error.value()));
  return {};
}

weft::Result<void> remove_path(const fs::path& path, bool recursive) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return weft::fail(with_path("failed to get metadata of path: ", path, errno));
  }
  std::error_code error;
  if (S_ISDIR(info.st_mode)) {
    if (recursive) {
      fs::remove_all(path, error);
    } else if (::rmdir(path.c_str()) != 0) {
      error = std::error_code(errno, std::system_category());
    }
  } else if (::unlink(path.c_str()) != 0) {
    error = std::error_code(errno, std::system_category());
  }
  if (error) return weft::fail(with_path("failed to remove path: ", path, error.value()));
  return {};
}

weft::Result<void> rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return weft::fail("failed to rename old path: " + from.string() + " to new path: " + to.string() +
                         " with error: " + os_error_text(errno));
  }
  return {};
}

weft::Result<void> copy_one_file(const ScopedFile& from, const ScopedFile& to) {
  const auto failed = [&](int error_number) {
    if (error_number == kOutsideScopes) return weft::fail(open_failure("", from, error_number));
    return weft::fail("failed to copy file from path: " + from.shown.string() + ", to path: " + to.shown.string() +
                         " with error: " + os_error_text(error_number));
  };
  auto source = open_inside(from, O_RDONLY);
  if (!source) return failed(source.error());
  struct stat source_info {};
  if (::fstat(source->get(), &source_info) != 0) return failed(errno);
  if (!S_ISREG(source_info.st_mode)) return failed(ENOTSUP);
  const mode_t permissions = source_info.st_mode & 07777;
  // Emptied only once it is known to lie inside the scopes and not to be the source itself.
  auto target = open_inside(to, O_WRONLY | O_CREAT, permissions);
  if (!target) {
    if (target.error() == kOutsideScopes) return weft::fail(open_failure("", to, kOutsideScopes));
    return failed(target.error());
  }
  struct stat target_info {};
  if (::fstat(target->get(), &target_info) != 0) return failed(errno);
  if (target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino) return failed(EEXIST);
  if (::ftruncate(target->get(), 0) != 0 || ::fchmod(target->get(), permissions) != 0) return failed(errno);
  bool in_kernel = true;
  while (true) {
    ssize_t count;
    if (in_kernel) {
      count = ::copy_file_range(source->get(), nullptr, target->get(), nullptr, size_t{1} << 30, 0);
      if (count < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        in_kernel = false;  // the file systems cannot copy between themselves: copy through a buffer
        continue;
      }
    } else {
      std::vector<uint8_t> buffer(size_t{1} << 20);
      count = ::read(source->get(), buffer.data(), buffer.size());
      if (count > 0 && !weft::write_all(target->get(), std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                                                           static_cast<size_t>(count)))) {
        return failed(errno);
      }
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed(errno);
    if (count == 0) return {};
  }
}

weft::Result<uint64_t> seek_file(int fd, int64_t offset, int whence) {
  const off_t position = ::lseek(fd, offset, whence);
  if (position < 0) return weft::fail("failed to seek file with error: " + os_error_text(errno));
  return static_cast<uint64_t>(position);
}

weft::Result<void> truncate_path(const ScopedFile& scoped, uint64_t len) {
  auto file = open_file(scoped, FileOpenOptions{.read = false, .write = true});
  if (!file) return std::unexpected(file.error());
  if (::ftruncate(file->get(), static_cast<off_t>(len)) != 0) {
    return weft::fail(with_path("failed to truncate file at path: ", scoped.shown, errno));
  }
  return {};
}

weft::Result<void> truncate_descriptor(int fd, uint64_t len) {
  if (::ftruncate(fd, static_cast<off_t>(len)) != 0) {
    return weft::fail("failed to truncate file with error: " + os_error_text(errno));
  }
  return {};
}

weft::Result<uint64_t> write_once(int fd, std::span<const uint8_t> bytes) {
  ssize_t count;
  do {
    count = ::write(fd, bytes.data(), bytes.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) return weft::fail("failed to write bytes to file with error: " + os_error_text(errno));
  return static_cast<uint64_t>(count);
}

weft::Result<void> write_whole_file(const ScopedFile& scoped, const FileWriteOptions& options,
                                       std::span<const uint8_t> bytes) {
  auto file = open_file(scoped, FileOpenOptions{.read = false,
                                              .write = true,
                                              .append = options.append,
                                              .truncate = !options.append,
                                              .create = options.create,
                                              .create_new = options.create_new});
  if (!file) return std::unexpected(file.error());
  while (!bytes.empty()) {
    const ssize_t count = ::write(file->get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return weft::fail(with_path("failed to write bytes to file at path: ", scoped.shown, errno));
    bytes = bytes.subspan(static_cast<size_t>(count));
  }
  return {};
}

weft::Result<uint64_t> path_size(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return weft::fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return static_cast<uint64_t>(info.st_size);
  uint64_t total = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(path, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code entry_error;
    const auto status = it->symlink_status(entry_error);
    if (entry_error) {
      error = entry_error;
      break;
    }
    if (fs::is_regular_file(status)) {
      const auto size = it->file_size(entry_error);
      if (entry_error) {
        error = entry_error;
        break;
      }
      total += size;
    }
  }
  if (error) return weft::fail(with_path("failed to get size at path: ", path, error.value()));
  return total;
}

bool path_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace weft::fs_dialog
