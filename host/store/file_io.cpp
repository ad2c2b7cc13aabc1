#include "store/file_io.hpp"
#include "base/unique_fd.hpp"
#include "base/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace weft::store {

namespace {


keyloft::Result<void> os_failure(int number) { return keyloft::fail(os_error_text(number)); }

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("{:016x}", generator());
}

}  // namespace


keyloft::Result<std::string> read_whole_file(const std::filesystem::path& path) {
  keyloft::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return keyloft::fail(os_error_text(errno));
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return keyloft::fail(os_error_text(errno));
    }
    if (count == 0) break;
    content.append(buffer, static_cast<size_t>(count));
  }
  return content;
}

keyloft::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return os_failure(error.value());
  }

  // A name of its own per attempt, so that two writers never share a temporary file.
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = path;
    temporary.replace_filename("." + path.filename().string() + ".tmp-" + random_suffix());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return os_failure(errno);
  }
  if (fd < 0) return os_failure(EEXIST);
  keyloft::UniqueFd file(fd);

  auto give_up = [&](int number) {
    ::unlink(temporary.c_str());
    return os_failure(number);
  };
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    written += static_cast<size_t>(count);
  }
  if (::fsync(file.get()) != 0) return give_up(errno);
  if (file.close_now() != 0) return give_up(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return give_up(errno);
  return {};
}

}  // namespace weft::store
