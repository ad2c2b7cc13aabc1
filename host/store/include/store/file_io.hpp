#pragma once
// Reading a whole file, and replacing a file's content without ever leaving it half written.
// Failures carry the system's message followed by " (os error N)".

#include <filesystem>
#include "base/text.hpp"
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace weft::store {

// strerror(number) + " (os error " + number + ")".
using keyloft::os_error_text;

keyloft::Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file's folder and its missing parents, writes `bytes` to a new file beside the
// target, flushes it to disk and renames it over the target. On failure the target keeps its old
// content and the temporary file is removed.
keyloft::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace weft::store
