#include "fs_dialog/base_directories.hpp"

#include <array>
#include <utility>

#include <glib.h>

namespace weft::fs_dialog {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> user_special(GUserDirectory which) {
  const char* folder = g_get_user_special_dir(which);
  if (!folder) return std::nullopt;
  return fs::path(folder);
}

std::optional<fs::path> executable_folder() {
  std::error_code error;
  auto exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return exe.parent_path();
}

fs::path home() { return fs::path(g_get_home_dir()); }

}  // namespace

keyloft::Result<fs::path> base_directory_folder(uint32_t directory, std::string_view identifier) {
  std::optional<fs::path> folder;
  const fs::path config = g_get_user_config_dir();
  const fs::path data = g_get_user_data_dir();
  const fs::path cache = g_get_user_cache_dir();
  switch (directory) {
    case 1: folder = user_special(G_USER_DIRECTORY_MUSIC); break;
    case 2: folder = cache; break;
    case 3: folder = config; break;
    case 4: folder = data; break;
    case 5: folder = data; break;
    case 6: folder = user_special(G_USER_DIRECTORY_DOCUMENTS); break;
    case 7: folder = user_special(G_USER_DIRECTORY_DOWNLOAD); break;
    case 8: folder = user_special(G_USER_DIRECTORY_PICTURES); break;
    case 9: folder = user_special(G_USER_DIRECTORY_PUBLIC_SHARE); break;
    case 10: folder = user_special(G_USER_DIRECTORY_VIDEOS); break;
    case 11: folder = executable_folder(); break;
    case 12: folder = fs::path(g_get_tmp_dir()); break;
    case 13: folder = config / identifier; break;
    case 14: folder = data / identifier; break;
    case 15: folder = data / identifier; break;
    case 16: folder = cache / identifier; break;
    case 17: folder = data / identifier / "logs"; break;
    case 18: folder = user_special(G_USER_DIRECTORY_DESKTOP); break;
    case 19: folder = home() / ".local" / "bin"; break;
    case 20: folder = data / "fonts"; break;
    case 21: folder = home(); break;
    case 22: folder = fs::path(g_get_user_runtime_dir()); break;
    case 23: folder = user_special(G_USER_DIRECTORY_TEMPLATES); break;
    default: break;
  }
  if (!folder || folder->empty()) return keyloft::fail("unknown path");
  return *folder;
}

keyloft::Result<fs::path> resolve_in_base_directory(uint32_t directory, const fs::path& path,
                                                    std::string_view identifier) {
  auto folder = base_directory_folder(directory, identifier);
  if (!folder) return std::unexpected(folder.error());
  if (directory != kResourceDirectory) return *folder / path;
  fs::path rebuilt;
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
  for (const auto& [variable, directory] : kVariables) {
    if (variable == name) return directory;
  }
  return std::nullopt;
}

}  // namespace weft::fs_dialog
