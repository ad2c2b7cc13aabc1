#include "fs_dialog/fs_operations.hpp"
#include "base/file_reading.hpp"
#include "base/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <expected>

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

int entry_folder(const CheckedPath& path) { return path.place.folder.get(); }
const char* entry_name(const CheckedPath& path) { return path.place.name().c_str(); }

// Opens the checked entry with `flags` relative to its held folder, never following a link there,
// and without waiting, as a FIFO would hold the open until a writer (or a reader) comes
// (open_without_waiting). A place whose folder does not exist fails with the error that stopped
// the walk.
std::expected<UniqueFd, int> open_entry(const CheckedPath& path, int flags, mode_t mode = 0666) {
  if (!path.place.reached()) return std::unexpected(path.place.missing_error);
  return weft::open_without_waiting(entry_folder(path), entry_name(path), flags | O_NOFOLLOW, mode);
}

// The entry's own details (a link is not followed); the walk's error for a place not reached.
int stat_entry(const CheckedPath& path, struct stat& info) {
  if (!path.place.reached()) return path.place.missing_error;
  return ::fstatat(entry_folder(path), entry_name(path), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// The names in a folder opened from `at` without following a link; fails with an errno value.
std::expected<std::unique_ptr<DIR, int (*)(DIR*)>, int> open_folder_stream(int at, const char* name) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  return dir;
}

std::vector<std::string> names_in(DIR* dir) {
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Removes the folder `name` in `at` with everything in it, each folder opened from the one above
// without following links, so that a link met on the way is removed as a link. 0 or an errno value.
int remove_tree(int at, const char* name) {
  auto dir = open_folder_stream(at, name);
  if (!dir) {
    // No longer a folder (a link or a file took its place): removed as what it is now.
    if (dir.error() == ELOOP || dir.error() == ENOTDIR) return ::unlinkat(at, name, 0) == 0 ? 0 : errno;
    return dir.error();
  }
  const int fd = ::dirfd(dir->get());
  for (const auto& entry : names_in(dir->get())) {
    struct stat info {};
    if (::fstatat(fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    const int error = S_ISDIR(info.st_mode) ? remove_tree(fd, entry.c_str())
                                            : (::unlinkat(fd, entry.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno);
    if (error != 0) return error;
  }
  dir->reset();
  return ::unlinkat(at, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Adds the lengths of the files below the folder `name` in `at`, walked without following links.
int add_tree_size(int at, const char* name, uint64_t& total) {
  auto dir = open_folder_stream(at, name);
  if (!dir) return dir.error();
  const int fd = ::dirfd(dir->get());
  for (const auto& entry : names_in(dir->get())) {
    struct stat info {};
    if (::fstatat(fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISREG(info.st_mode)) total += static_cast<uint64_t>(info.st_size);
    if (S_ISDIR(info.st_mode)) {
      if (const int error = add_tree_size(fd, entry.c_str(), total); error != 0) return error;
    }
  }
  return 0;
}

}  // namespace

weft::Result<UniqueFd> open_file(const CheckedPath& file, const FileOpenOptions& options) {
  const auto failed = [&](int error_number) {
    return weft::fail(with_path("failed to open file at path: ", file.shown, error_number));
  };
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
    return failed(EINVAL);
  }
  if (!options.write && !options.append && (options.truncate || options.create || options.create_new)) return failed(EINVAL);
  if (options.append && options.truncate && !options.create_new) return failed(EINVAL);
  if (options.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  if (options.truncate && !options.create_new) flags |= O_TRUNC;
  auto opened = open_entry(file, flags);
  if (!opened) return failed(opened.error());
  return std::move(*opened);
}

weft::Result<ordered_json> path_details(const CheckedPath& path) {
  struct statx info {};
  int error = path.place.missing_error;
  if (path.place.reached()) {
    error = ::statx(entry_folder(path), entry_name(path), AT_SYMLINK_NOFOLLOW, kStatxMask, &info) == 0 ? 0 : errno;
  }
  if (error != 0) return weft::fail(with_path("failed to get metadata of path: ", path.shown, error));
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

weft::Result<std::vector<uint8_t>> read_whole_file(const CheckedPath& scoped) {
  auto file = open_file(scoped, FileOpenOptions{});
  if (!file) return std::unexpected(file.error());
  const auto failed = [&](int error_number) {
    return weft::fail(with_path("failed to read file as text at path: ", scoped.shown, error_number));
  };
  // A file larger than one reply can carry is refused before anything is read.
  auto bytes = weft::read_to_end(file->get(), kLargestFileReply);
  if (!bytes) return failed(bytes.error());
  return std::move(*bytes);
}

weft::Result<std::FILE*> open_line_reader(const CheckedPath& scoped) {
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

weft::Result<ordered_json> read_folder(const CheckedPath& folder) {
  const auto failed = [&](int error_number) {
    return weft::fail(with_path("failed to read directory at path: ", folder.shown, error_number));
  };
  if (!folder.place.reached()) return failed(folder.place.missing_error);
  auto dir = open_folder_stream(entry_folder(folder), entry_name(folder));
  if (!dir) return failed(dir.error());
  ordered_json entries = ordered_json::array();
  while (const struct dirent* entry = ::readdir(dir->get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (bridge::utf8_lossy(name) != name) continue;
    // The type from the entry itself, without following links; asked of the system when the
    // folder's file system does not say, and all false when that fails too.
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir->get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) type = IFTODT(info.st_mode);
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

weft::Result<void> make_folder(const CheckedPath& path, bool recursive) {
  const auto failed = [&](int error_number) {
    return weft::fail(with_path("failed to create directory at path: ", path.shown, error_number));
  };
  const Place& place = path.place;
  if (!recursive) {
    if (!place.reached()) return failed(place.missing_error);
    return ::mkdirat(place.folder.get(), place.name().c_str(), 0777) == 0 ? weft::Result<void>{} : failed(errno);
  }
  // Each missing folder is made in the one before it, which is then opened without following a
  // link: a link swapped in on the way fails the call instead of leading it elsewhere.
  int at = place.folder.get();
  UniqueFd made;
  for (size_t i = 0; i + 1 < place.below.size(); ++i) {
    const char* name = place.below[i].c_str();
    if (::mkdirat(at, name, 0777) != 0 && errno != EEXIST) return failed(errno);
    const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    made = UniqueFd(fd);
    at = made.get();
  }
  const char* last = place.name().c_str();
  if (::mkdirat(at, last, 0777) == 0) return {};
  if (errno != EEXIST) return failed(errno);
  // An existing folder is fine, and so is a link to one (where it leads was judged too).
  struct stat info {};
  if (::fstatat(at, last, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) return {};
  if (path.target && path.target->reached() && S_ISLNK(info.st_mode) &&
      ::fstatat(path.target->folder.get(), path.target->name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode)) {
    return {};
  }
  return failed(EEXIST);
}

weft::Result<void> remove_path(const CheckedPath& path, bool recursive) {
  struct stat info {};
  if (const int error = stat_entry(path, info); error != 0) {
    return weft::fail(with_path("failed to get metadata of path: ", path.shown, error));
  }
  int error = 0;
  if (S_ISDIR(info.st_mode)) {
    if (recursive) {
      error = remove_tree(entry_folder(path), entry_name(path));
    } else if (::unlinkat(entry_folder(path), entry_name(path), AT_REMOVEDIR) != 0) {
      error = errno;
    }
  } else if (::unlinkat(entry_folder(path), entry_name(path), 0) != 0) {
    error = errno;
  }
  if (error != 0) return weft::fail(with_path("failed to remove path: ", path.shown, error));
  return {};
}

weft::Result<void> rename_path(const CheckedPath& from, const CheckedPath& to) {
  int error = !from.place.reached() ? from.place.missing_error : !to.place.reached() ? to.place.missing_error : 0;
  if (error == 0 && ::renameat(entry_folder(from), entry_name(from), entry_folder(to), entry_name(to)) != 0) error = errno;
  if (error != 0) {
    return weft::fail("failed to rename old path: " + from.shown.string() + " to new path: " + to.shown.string() +
                         " with error: " + os_error_text(error));
  }
  return {};
}

weft::Result<void> copy_one_file(const CheckedPath& from, const CheckedPath& to) {
  const auto failed = [&](int error_number) {
    return weft::fail("failed to copy file from path: " + from.shown.string() + ", to path: " + to.shown.string() +
                         " with error: " + os_error_text(error_number));
  };
  auto source = open_entry(from, O_RDONLY);
  if (!source) return failed(source.error());
  struct stat source_info {};
  if (::fstat(source->get(), &source_info) != 0) return failed(errno);
  if (!S_ISREG(source_info.st_mode)) return failed(ENOTSUP);
  const mode_t permissions = source_info.st_mode & 07777;
  // Emptied only once it is known not to be the source itself.
  auto target = open_entry(to, O_WRONLY | O_CREAT, permissions);
  if (!target) return failed(target.error());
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

weft::Result<void> truncate_path(const CheckedPath& scoped, uint64_t len) {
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

weft::Result<void> write_whole_file(const CheckedPath& scoped, const FileWriteOptions& options,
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

weft::Result<uint64_t> path_size(const CheckedPath& path) {
  struct stat info {};
  if (const int error = stat_entry(path, info); error != 0) return weft::fail(os_error_text(error));
  if (!S_ISDIR(info.st_mode)) return static_cast<uint64_t>(info.st_size);
  uint64_t total = 0;
  if (const int error = add_tree_size(entry_folder(path), entry_name(path), total); error != 0) {
    return weft::fail(with_path("failed to get size at path: ", path.shown, error));
  }
  return total;
}

bool path_exists(const CheckedPath& path) {
  struct stat info {};
  return stat_entry(path, info) == 0;
}

}  // namespace weft::fs_dialog
