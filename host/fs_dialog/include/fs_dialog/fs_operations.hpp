#pragma once
// The file-system operations behind the fs commands, on checked places held open, each failing with
// the text the page receives ("failed to ... with error: " + the system's message and number).

#include <cstdint>
#include "base/unique_fd.hpp"
#include "base/text.hpp"
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "fs_dialog/fs_arguments.hpp"
#include "fs_dialog/fs_place.hpp"
#include "shell/resource_table.hpp"

namespace weft::fs_dialog {

// The system's message for an errno value, then " (os error " + number + ")".
using weft::os_error_text;
using weft::UniqueFd;


// An open file in a web view's resource table; every use holds its lock.
class FileResource final : public shell::Resource {
 public:
  explicit FileResource(UniqueFd fd) : fd_(std::move(fd)) {}
  std::mutex lock;
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// An open file read line by line through a buffer.
class LineReaderResource final : public shell::Resource {
 public:
  explicit LineReaderResource(std::FILE* file) : file_(file, &std::fclose) {}
  std::mutex lock;
  std::FILE* file() const { return file_.get(); }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// Opens with the flag rules of the open options: no access mode, or creating/truncating without
// write access, or truncating while appending, is an invalid argument. The entry is opened
// relative to its held folder and a link there is not followed (a checked place that keeps a
// link has none there, so one that appears later fails the open).
weft::Result<UniqueFd> open_file(const CheckedPath& file, const FileOpenOptions& options);

// File details of the entry itself: a place walked with FinalLink::Keep reports a link, one
// walked with FinalLink::Follow what the link leads to.
weft::Result<nlohmann::ordered_json> path_details(const CheckedPath& path);
weft::Result<nlohmann::ordered_json> descriptor_details(int fd);

// The largest file a whole-file read answers, and the largest buffer of one "read": what the web
// engine still hands to a page in one reply. A larger file fails with the system's "File too
// large" instead of leaving the page without an answer.
inline constexpr size_t kLargestFileReply = size_t{1} << 30;
// The buffer of one "read" is never smaller than this (unless the page asks for less), whatever
// the file's size says.
inline constexpr size_t kSmallestReadBuffer = 64 * 1024;

// Up to `len` bytes (see read_chunk's buffer rule; zero-filled past what one read gave), then the
// count read as 8 big-endian bytes.
weft::Result<std::vector<uint8_t>> read_chunk(int fd, uint32_t len);
// The whole file, at most kLargestFileReply bytes.
weft::Result<std::vector<uint8_t>> read_whole_file(const CheckedPath& file);
// The next line followed by 0, or the single byte 1 at the end of the file.
weft::Result<std::vector<uint8_t>> read_next_line(std::FILE* file);
weft::Result<std::FILE*> open_line_reader(const CheckedPath& file);

weft::Result<nlohmann::ordered_json> read_folder(const CheckedPath& folder);
// Makes the entry a folder; `recursive` makes the missing folders on the way too, each below the
// one made before it, and accepts an existing folder.
weft::Result<void> make_folder(const CheckedPath& path, bool recursive);
// Removes the entry: a link as a link, a folder with everything in it when `recursive`; the
// folders below are walked without following links.
weft::Result<void> remove_path(const CheckedPath& path, bool recursive);
weft::Result<void> rename_path(const CheckedPath& from, const CheckedPath& to);
// Copies the bytes and the permissions; an existing target is replaced.
weft::Result<void> copy_one_file(const CheckedPath& from, const CheckedPath& to);
weft::Result<uint64_t> seek_file(int fd, int64_t offset, int whence);
weft::Result<void> truncate_path(const CheckedPath& file, uint64_t len);
weft::Result<void> truncate_descriptor(int fd, uint64_t len);
weft::Result<uint64_t> write_once(int fd, std::span<const uint8_t> bytes);
weft::Result<void> write_whole_file(const CheckedPath& file, const FileWriteOptions& options,
                                       std::span<const uint8_t> bytes);
// A file's length, or the lengths of the files below a folder, walked without following links.
weft::Result<uint64_t> path_size(const CheckedPath& path);
bool path_exists(const CheckedPath& path);

}  // namespace weft::fs_dialog
