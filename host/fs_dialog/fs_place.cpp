#include "fs_dialog/fs_place.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

namespace weft::fs_dialog {
namespace {

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

// The components of a path; empty ones and "." are dropped, ".." is kept.
std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> out;
  size_t position = 0;
  while (position <= path.size()) {
    size_t next = path.find('/', position);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view component = path.substr(position, next - position);
    if (!component.empty() && component != ".") out.emplace_back(component);
    position = next + 1;
  }
  return out;
}

std::expected<UniqueFd, int> open_path(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_PATH | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

// The text of the link `name` in `at`: EINVAL when it is no link, ENOENT when it does not exist.
std::expected<std::string, int> link_text(int at, const char* name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(at, name, target.data(), target.size());
  if (length < 0) return std::unexpected(errno);
  if (static_cast<size_t>(length) >= target.size()) return std::unexpected(ENAMETOOLONG);
  target.resize(static_cast<size_t>(length));
  return target;
}

std::expected<Place, int> place_in(UniqueFd folder, std::vector<std::string> below, int missing_error, bool link) {
  auto named = descriptor_path(folder.get());
  if (!named) return std::unexpected(EBADF);
  return Place{.folder = std::move(folder),
               .folder_path = std::move(*named),
               .below = std::move(below),
               .missing_error = missing_error,
               .link = link};
}

}  // namespace

std::string Place::path() const {
  std::string text = folder_path;
  for (const auto& component : below) {
    if (component == ".") continue;
    if (text.empty() || text.back() != '/') text += '/';
    text += component;
  }
  return text;
}

std::optional<std::string> descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  // A folder or file that is no longer reachable (removed, or on a mount outside this process's
  // view) has no path to judge.
  if (target.front() != '/') return std::nullopt;
  return target;
}

std::expected<Place, int> walk_path(std::string_view path, FinalLink final_link) {
  if (path.empty()) return std::unexpected(ENOENT);
  std::deque<std::string> left = components(path);
  auto start = open_path(AT_FDCWD, path.front() == '/' ? "/" : ".", O_DIRECTORY);
  if (!start) return std::unexpected(start.error());
  UniqueFd current = std::move(*start);
  int links = 0;
  while (!left.empty()) {
    const std::string name = std::move(left.front());
    left.pop_front();
    const bool last = left.empty();
    if (name == "..") {
      auto parent = open_path(current.get(), "..", O_DIRECTORY);
      if (!parent) return std::unexpected(parent.error());
      current = std::move(*parent);
      continue;
    }
    // The rest of the path stays text below the folder reached; a ".." in it could not be told
    // from the folder it names, so such a path is not judged.
    const auto stop_here = [&](int error) -> std::expected<Place, int> {
      std::vector<std::string> below{name};
      below.insert(below.end(), left.begin(), left.end());
      if (std::find(below.begin(), below.end(), "..") != below.end()) return std::unexpected(EINVAL);
      return place_in(std::move(current), std::move(below), error, false);
    };
    if (!last) {
      // A folder on the way is held as it is opened (asking for a folder also lets an automount
      // point mount); a link there fails the open, and is then read and its target walked.
      auto folder = open_path(current.get(), name.c_str(), O_DIRECTORY | O_NOFOLLOW);
      if (folder) {
        current = std::move(*folder);
        continue;
      }
      if (folder.error() != ENOTDIR && folder.error() != ELOOP) return stop_here(folder.error());
    }
    auto target = link_text(current.get(), name.c_str());
    if (!target) {
      if (!last) return stop_here(target.error() == EINVAL ? ENOTDIR : target.error());
      // The entry is no link, or does not exist (the command meets that itself, or creates it).
      return place_in(std::move(current), {name}, 0, false);
    }
    if (last && final_link == FinalLink::Keep) return place_in(std::move(current), {name}, 0, true);
    if (++links > kMostLinks) return std::unexpected(ELOOP);
    if (target->empty()) return stop_here(ENOENT);
    auto spliced = components(*target);
    left.insert(left.begin(), spliced.begin(), spliced.end());
    if (target->front() == '/') {
      auto root = open_path(AT_FDCWD, "/", O_DIRECTORY);
      if (!root) return std::unexpected(root.error());
      current = std::move(*root);
    }
  }
  // The path names a folder itself ("/", or a link target ending in "..").
  return place_in(std::move(current), {"."}, 0, false);
}

}  // namespace weft::fs_dialog
