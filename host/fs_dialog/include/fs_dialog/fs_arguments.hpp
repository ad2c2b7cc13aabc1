#pragma once
// Reading the file-system commands' arguments: path texts (plain paths or file URLs), the
// base-directory numbers and the option records.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "shell/command_invocation.hpp"

namespace weft::fs_dialog {

// A path argument's text as a path. A text with a scheme of two or more letters is a URL and must
// be a file URL ("URL is not a valid path" otherwise); a plain path with a ".." component is
// refused with the argument error of `key` for `command`; a text holding a NUL is refused.
weft::Result<std::filesystem::path> path_from_text(std::string_view text, std::string_view key,
                                                      std::string_view command);

// Reads the path argument `key` of the call.
weft::Result<std::filesystem::path> read_path_argument(const shell::CommandInvocation& invocation,
                                                          std::string_view key);

// A base-directory number 1 to 23; other values give the argument error for `key`.
weft::Result<std::optional<uint32_t>> read_base_directory(const nlohmann::json* options, std::string_view key,
                                                             std::string_view command);

// A boolean member of an options object; `fallback` when absent or null, an argument error of
// `options_key` when it is not a boolean.
weft::Result<bool> read_option_flag(const nlohmann::json* options, std::string_view member, bool fallback,
                                       std::string_view options_key, std::string_view command);

// The "options" argument: null when absent or null; an argument error when it is not an object.
weft::Result<const nlohmann::json*> read_options_argument(const shell::CommandInvocation& invocation);

struct FileOpenOptions {
  bool read = true;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;
};

weft::Result<FileOpenOptions> read_open_options(const nlohmann::json* options, std::string_view command);

struct FileWriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::optional<uint32_t> base_dir;
};

// The write options of a whole-file write; the defaults when the text is absent or no valid record.
FileWriteOptions parse_write_options(const std::string* text);

}  // namespace weft::fs_dialog
