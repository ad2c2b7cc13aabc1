#pragma once
// Base directories 1 to 23 and the scope variables ("$RESOURCE", "$APPDATA", ...) that name them,
// resolved to this machine's folders (XDG base and user folders).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace weft::fs_dialog {

inline constexpr uint32_t kFirstBaseDirectory = 1;
inline constexpr uint32_t kLastBaseDirectory = 23;
inline constexpr uint32_t kResourceDirectory = 11;

// The folder of a base directory; "unknown path" when the system gives none.
weft::Result<std::filesystem::path> base_directory_folder(uint32_t directory, std::string_view identifier);

// `path` joined to the folder of `directory`. For Resource the path is rebuilt first so that it
// stays inside the folder: a root becomes "_root_", ".." becomes "_up_", "." is dropped.
weft::Result<std::filesystem::path> resolve_in_base_directory(uint32_t directory, const std::filesystem::path& path,
                                                                 std::string_view identifier);

// The base-directory number a scope variable names ("RESOURCE" -> 11), none for an unknown name.
std::optional<uint32_t> scope_variable_directory(std::string_view name);

}  // namespace weft::fs_dialog
