#pragma once
// Opening and reading files whose names come from pages, where a FIFO or a device may stand in
// the place of a file: the open never waits, and a whole-file read stops at a bound.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "base/unique_fd.hpp"

namespace weft {

// Opens `name` relative to the folder `folder` (AT_FDCWD: the working folder; an absolute name
// stands alone) with `flags` plus O_CLOEXEC, resuming after interruptions. The open does not wait
// (O_NONBLOCK), as opening a FIFO would hold the thread until a writer (or a reader) comes; a
// regular file then goes back to blocking use, any other kind stays non-blocking, so that reading
// an empty FIFO answers with the system's error instead of holding the thread for ever. Fails
// with the errno value.
std::expected<UniqueFd, int> open_without_waiting(int folder, const char* name, int flags, mode_t mode = 0666);

// Reads `fd` from its position to the end, at most `limit` bytes; more fails with EFBIG ("File
// too large"), a failed read with its errno value. A regular file is read straight into a buffer
// of its size, so that the result is the only copy, and one larger than `limit` is refused before
// anything is read. A file whose size tells nothing (a FIFO, a file of /proc) or that grows while
// it is read has its buffer grown as its bytes come.
std::expected<std::vector<uint8_t>, int> read_to_end(int fd, size_t limit);

}  // namespace weft
