#include "store/store_path.hpp"

#include "app_path/base_directory.hpp"
#include "base/text.hpp"
#include "platform/web_engine_profile.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace weft::store {


weft::Result<std::filesystem::path> app_data_folder(std::string_view identifier) {
  return app_path::resolve_base_directory(app_path::BaseDirectory::AppData, identifier);
}

weft::Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& folder,
                                                          std::string_view page_path) {
  const std::filesystem::path relative(page_path);
  auto refuse = [&] {
    return weft::fail("the store path \"" + std::string(page_path) +
                         "\" must be relative to the application data folder and must not contain \"..\"");
  };
  // The system would read the name only up to a NUL, so that one file would go by many names.
  if (page_path.find('\0') != std::string_view::npos)
    return weft::fail("the store path must not contain a NUL character");
  if (relative.has_root_path()) return refuse();
  std::filesystem::path resolved = folder;
  bool first = true;
  for (const auto& component : relative) {
    if (component == "..") return refuse();
    if (component == "." || component.empty()) continue;
    // The folder is also the web engine's data folder: its profile is out of the store's reach.
    if (first && weft::equal_ignoring_ascii_case(component.native(), platform::kWebEngineProfileFolder))
      return weft::fail("the store path \"" + std::string(page_path) + "\" names the web engine's profile folder");
    first = false;
    resolved /= component;
  }
  return resolved;
}

}  // namespace weft::store
