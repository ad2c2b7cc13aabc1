#pragma once
// Where store files live: the application-data folder of the application identifier, and a
// page's file name resolved inside it.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace weft::store {

// $XDG_DATA_HOME (when it is an absolute path) or $HOME/.local/share, joined with the identifier.
// "unknown path" when neither gives a folder. Nothing is created on disk.
weft::Result<std::filesystem::path> app_data_folder(std::string_view identifier);

// `folder` joined with the page's relative `page_path`, with "." components dropped. An absolute
// path or one with a ".." component would lead out of the folder and is refused, and so is a
// path into the web engine's profile, which lives in the same folder. A path holding a NUL
// character is refused.
weft::Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& folder,
                                                          std::string_view page_path);

}  // namespace weft::store
