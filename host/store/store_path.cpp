#include "store/store_path.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace weft::store {

namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

keyloft::Result<std::filesystem::path> app_data_folder(std::string_view identifier) {
  if (auto data_home = absolute_variable("XDG_DATA_HOME")) return *data_home / identifier;
  if (auto home = absolute_variable("HOME")) return *home / ".local" / "share" / identifier;
  return keyloft::fail("unknown path");
}

keyloft::Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& folder,
                                                          std::string_view page_path) {
  const std::filesystem::path relative(page_path);
  auto refuse = [&] {
    return keyloft::fail("the store path \"" + std::string(page_path) +
                         "\" must be relative to the application data folder and must not contain \"..\"");
  };
  if (relative.has_root_path()) return refuse();
  std::filesystem::path resolved = folder;
  for (const auto& component : relative) {
    if (component == "..") return refuse();
    if (component == "." || component.empty()) continue;
    resolved /= component;
  }
  return resolved;
}

}  // namespace weft::store
