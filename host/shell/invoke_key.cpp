/*
 * Makes a random key: 16 bytes from the kernel, gathered in a loop because getrandom may return
 * fewer bytes than asked or be interrupted by a signal, then written as 20 Z85 characters.
 */
#include "shell/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/panic.hpp"
#include "shell/z85.hpp"

namespace weft::shell {

std::string generate_invoke_key() {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      weft::panic(std::string("failed to generate the invoke key: ") + std::strerror(errno) + " (os error " +
                     std::to_string(errno) + ")");
    }
    filled += static_cast<size_t>(n);
  }
  // The dereference holds because 16 is a multiple of four, so the encoder never returns nullopt
  // here.
  return *z85_encode(bytes);
}

}  // namespace weft::shell
