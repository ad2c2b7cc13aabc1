#pragma once
// Where the web engine keeps its profile inside the data folder.

#include <string_view>

namespace weft::platform {

// The engine keeps its profile (cookies, storage, caches) in this subfolder of the data folder,
// never beside what else lives there: the data folder is also the store's folder.
inline constexpr std::string_view kWebEngineProfileFolder = "webkit";

}  // namespace weft::platform
