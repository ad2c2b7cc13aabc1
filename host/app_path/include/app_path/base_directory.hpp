#pragma once
// The base directories: numbered folders of this machine that pages and host services name
// (the store's files, file scopes, the web engine's data folder). Resolving creates nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::app_path {

enum class BaseDirectory : uint32_t {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

// The base directory of that number; the error reads "invalid value: " + the JSON value +
// ", expected one of: 1, 2, ..., 23" for anything but an integer from 1 to 23.
weft::Result<BaseDirectory> base_directory_from_json(const nlohmann::json& value);

// The folders of this machine that the base directories are made from; a folder the system
// does not give is absent.
struct KnownFolders {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config;        // XDG_CONFIG_HOME, ~/.config
  std::optional<std::filesystem::path> data;          // XDG_DATA_HOME, ~/.local/share
  std::optional<std::filesystem::path> cache;         // XDG_CACHE_HOME, ~/.cache
  std::optional<std::filesystem::path> executables;   // XDG_BIN_HOME, ~/.local/bin
  std::optional<std::filesystem::path> runtime;       // XDG_RUNTIME_DIR only
  std::optional<std::filesystem::path> temp;          // TMPDIR, /tmp
  std::optional<std::filesystem::path> resource;      // the folder of the running executable
  // The user's folders of xdg-user-dirs.
  std::optional<std::filesystem::path> audio, desktop, document, download, picture, public_share, templates, video;
};

// Reads the known folders from the environment (XDG base folders: a variable that is set to an
// absolute path, else the default below the home folder), the user folders through GLib and the
// executable through /proc/self/exe.
KnownFolders read_known_folders();

// The folder of a base directory; "unknown path" when the system does not give it. The App*
// folders append the application identifier (AppLog then "logs").
weft::Result<std::filesystem::path> resolve_base_directory(BaseDirectory directory, const KnownFolders& folders,
                                                              std::string_view identifier);

// The same, with the folders of this machine as they are now.
weft::Result<std::filesystem::path> resolve_base_directory(BaseDirectory directory, std::string_view identifier);

}  // namespace weft::app_path
