/*
 * Maps the numbered BaseDirectory values to folders of this machine. base_directory_from_json
 * checks a number coming from a page. read_known_folders gathers every candidate folder in one
 * pass from the environment, GLib and /proc, and resolve_base_directory picks one from that
 * snapshot, appending the application identifier for the App* kinds. A folder the system does not
 * give stays absent and becomes the "unknown path" error, not a guessed default.
 */
#include "app_path/base_directory.hpp"

#include <cstdlib>
#include <system_error>

#include <glib.h>

namespace weft::app_path {

namespace fs = std::filesystem;

weft::Result<BaseDirectory> base_directory_from_json(const nlohmann::json& value) {
  constexpr uint32_t kLast = static_cast<uint32_t>(BaseDirectory::Template);
  // Signed and unsigned integers are range-checked in their own 64-bit types before the narrowing
  // get<uint32_t>, so 4294967297 or -1 cannot wrap into the range; floats, strings and other JSON
  // types go straight to the error.
  if (value.is_number_integer()) {
    const bool in_range = value.is_number_unsigned() ? value.get<uint64_t>() >= 1 && value.get<uint64_t>() <= kLast
                                                     : value.get<int64_t>() >= 1 && value.get<int64_t>() <= kLast;
    if (in_range) return static_cast<BaseDirectory>(value.get<uint32_t>());
  }
  // value.dump() writes the value as JSON, so a string appears with its quotes.
  std::string text = "invalid value: " + value.dump() + ", expected one of: ";
  for (uint32_t number = 1; number <= kLast; ++number) {
    if (number > 1) text += ", ";
    text += std::to_string(number);
  }
  return weft::fail(std::move(text));
}

namespace {

std::optional<fs::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables both count as absent, which sends the caller to its fallback.
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;  // relative values are to be ignored
  return path;
}

// The variable wins when it holds an absolute path; otherwise, for example, no XDG_DATA_HOME and
// home /home/u give /home/u/.local/share. With no home either, the folder is absent.
std::optional<fs::path> xdg_folder(const char* name, const std::optional<fs::path>& home, const char* below_home) {
  if (auto path = absolute_from_environment(name)) return path;
  if (!home) return std::nullopt;
  return *home / below_home;
}

std::optional<fs::path> user_special_folder(GUserDirectory which) {
  const char* folder = g_get_user_special_dir(which);
  // A null or empty answer from GLib leaves the folder absent.
  if (!folder || !*folder) return std::nullopt;
  return fs::path(folder);
}

std::optional<fs::path> with_identifier(const std::optional<fs::path>& folder, std::string_view identifier) {
  if (!folder) return std::nullopt;
  return *folder / identifier;
}

}  // namespace

KnownFolders read_known_folders() {
  KnownFolders folders;
  // An absolute HOME is preferred and GLib's lookup is the fallback; the XDG folders below are
  // derived from whichever home results.
  folders.home = absolute_from_environment("HOME");
  if (!folders.home) {
    const char* home = g_get_home_dir();
    if (home && *home) folders.home = fs::path(home);
  }
  folders.config = xdg_folder("XDG_CONFIG_HOME", folders.home, ".config");
  folders.data = xdg_folder("XDG_DATA_HOME", folders.home, ".local/share");
  folders.cache = xdg_folder("XDG_CACHE_HOME", folders.home, ".cache");
  folders.executables = xdg_folder("XDG_BIN_HOME", folders.home, ".local/bin");
  // The runtime folder has no default below home: only the variable counts.
  folders.runtime = absolute_from_environment("XDG_RUNTIME_DIR");
  // temp is always set, as g_get_tmp_dir has its own fallback when no temporary-folder variable is
  // set.
  folders.temp = fs::path(g_get_tmp_dir());

  std::error_code error;
  // The link names the running executable, and its folder becomes the resource folder; when
  // reading it fails, resource stays absent.
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error && executable.has_parent_path()) folders.resource = executable.parent_path();

  folders.audio = user_special_folder(G_USER_DIRECTORY_MUSIC);
  folders.desktop = user_special_folder(G_USER_DIRECTORY_DESKTOP);
  folders.document = user_special_folder(G_USER_DIRECTORY_DOCUMENTS);
  folders.download = user_special_folder(G_USER_DIRECTORY_DOWNLOAD);
  folders.picture = user_special_folder(G_USER_DIRECTORY_PICTURES);
  folders.public_share = user_special_folder(G_USER_DIRECTORY_PUBLIC_SHARE);
  folders.templates = user_special_folder(G_USER_DIRECTORY_TEMPLATES);
  folders.video = user_special_folder(G_USER_DIRECTORY_VIDEOS);
  return folders;
}

weft::Result<fs::path> resolve_base_directory(BaseDirectory directory, const KnownFolders& folders,
                                                 std::string_view identifier) {
  std::optional<fs::path> folder;
  // Data and LocalData share one folder, as do AppData and AppLocalData. With no default case, a
  // value outside the enum leaves folder empty and reaches the error below.
  switch (directory) {
    case BaseDirectory::Audio: folder = folders.audio; break;
    case BaseDirectory::Cache: folder = folders.cache; break;
    case BaseDirectory::Config: folder = folders.config; break;
    case BaseDirectory::Data: folder = folders.data; break;
    case BaseDirectory::LocalData: folder = folders.data; break;
    case BaseDirectory::Document: folder = folders.document; break;
    case BaseDirectory::Download: folder = folders.download; break;
    case BaseDirectory::Picture: folder = folders.picture; break;
    case BaseDirectory::Public: folder = folders.public_share; break;
    case BaseDirectory::Video: folder = folders.video; break;
    case BaseDirectory::Resource: folder = folders.resource; break;
    case BaseDirectory::Temp: folder = folders.temp; break;
    case BaseDirectory::AppConfig: folder = with_identifier(folders.config, identifier); break;
    case BaseDirectory::AppData: folder = with_identifier(folders.data, identifier); break;
    case BaseDirectory::AppLocalData: folder = with_identifier(folders.data, identifier); break;
    case BaseDirectory::AppCache: folder = with_identifier(folders.cache, identifier); break;
    // Example: data /home/u/.local/share and identifier org.example.app give
    // /home/u/.local/share/org.example.app/logs.
    case BaseDirectory::AppLog:
      folder = with_identifier(folders.data, identifier);
      if (folder) *folder /= "logs";
      break;
    case BaseDirectory::Desktop: folder = folders.desktop; break;
    case BaseDirectory::Executable: folder = folders.executables; break;
    case BaseDirectory::Font:
      // Fonts sit directly below the data folder, without the identifier.
      if (folders.data) folder = *folders.data / "fonts";
      break;
    case BaseDirectory::Home: folder = folders.home; break;
    case BaseDirectory::Runtime: folder = folders.runtime; break;
    case BaseDirectory::Template: folder = folders.templates; break;
  }
  if (!folder) return weft::fail("unknown path");
  return *folder;
}

weft::Result<fs::path> resolve_base_directory(BaseDirectory directory, std::string_view identifier) {
  // The folders are read again on every call, so a changed environment variable is seen by the
  // next resolution.
  return resolve_base_directory(directory, read_known_folders(), identifier);
}

}  // namespace weft::app_path
