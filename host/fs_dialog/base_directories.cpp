/*
 * Maps base-directory numbers to folders through the path service, joins a relative path under the
 * chosen folder, and turns scope variable names into those numbers. Under the resource folder the
 * path is rebuilt first, so that a root becomes `_root_` and each `..` becomes `_up_`.
 */
#include "fs_dialog/base_directories.hpp"

#include <array>
#include <utility>

#include "app_path/base_directory.hpp"

namespace weft::fs_dialog {
namespace fs = std::filesystem;

// The table of folders belongs to the path service; file scopes use the same one.
weft::Result<fs::path> base_directory_folder(uint32_t directory, std::string_view identifier) {
  // Numbers outside the range fail before the path service is asked.
  if (directory < kFirstBaseDirectory || directory > kLastBaseDirectory) return weft::fail("unknown path");
  return app_path::resolve_base_directory(static_cast<app_path::BaseDirectory>(directory), identifier);
}

weft::Result<fs::path> resolve_in_base_directory(uint32_t directory, const fs::path& path,
                                                    std::string_view identifier) {
  auto folder = base_directory_folder(directory, identifier);
  if (!folder) return std::unexpected(folder.error());
  if (directory != kResourceDirectory) return *folder / path;
  fs::path rebuilt;
  // Example: "../a/./b" under the resource folder becomes `<folder>/_up_/a/b`. The "." parts and
  // empty parts are dropped.
  for (const auto& component : path) {
    if (component == "/") {
      rebuilt /= "_root_";
    } else if (component == "..") {
      rebuilt /= "_up_";
    } else if (component != "." && !component.empty()) {
      rebuilt /= component;
    }
  }
  return *folder / rebuilt;
}

std::optional<uint32_t> scope_variable_directory(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, uint32_t>, 24> kVariables{{
      {"AUDIO", 1},     {"CACHE", 2},        {"CONFIG", 3},    {"DATA", 4},      {"LOCALDATA", 5},
      {"DOCUMENT", 6},  {"DOWNLOAD", 7},     {"PICTURE", 8},   {"PUBLIC", 9},    {"VIDEO", 10},
      {"RESOURCE", 11}, {"TEMP", 12},        {"APPCONFIG", 13}, {"APPDATA", 14}, {"APPLOCALDATA", 15},
      {"APPCACHE", 16}, {"APPLOG", 17},      {"LOG", 17},      {"DESKTOP", 18},  {"EXE", 19},
      {"FONT", 20},     {"HOME", 21},        {"RUNTIME", 22},  {"TEMPLATE", 23},
  }};
  // This is a linear search over a fixed list. LOG and APPLOG both give 17, and names match only
  // in the upper case written here.
  for (const auto& [variable, directory] : kVariables) {
    if (variable == name) return directory;
  }
  return std::nullopt;
}

}  // namespace weft::fs_dialog
