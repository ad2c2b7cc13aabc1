#include "single_instance/launch_facts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/text.hpp"
#include "single_instance/utf8.hpp"
#include "unique_fd.hpp"

namespace weft::single_instance {

std::vector<std::string> current_process_arguments() {
  // The kernel's copy of the argument vector: each argument ends with a NUL byte.
  std::string bytes;
  UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (fd) {
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::string current_working_directory_text() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // Linux marks a working directory outside the process's root, or one that was removed, with
  // "(unreachable)"; neither is a directory the first copy could use.
  if (buffer.empty() || buffer.front() != '/' || !weft::is_valid_utf8(buffer)) return {};
  return buffer;
}

}  // namespace weft::single_instance
