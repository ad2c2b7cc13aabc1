#pragma once

#include <string>

namespace weft::shell {

// A fresh per-run invoke key: 16 bytes from the operating system's random source, Z85-encoded to
// 20 characters. A failing random source is fatal. The key is never stored or logged.
std::string generate_invoke_key();

}  // namespace weft::shell
