#pragma once
// Reading a whole file, and replacing a file's content without ever leaving it half written.
// Failures carry the system's message followed by " (os error N)".

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/text.hpp"

namespace weft::store {

// strerror(number) + " (os error " + number + ")".
using weft::os_error_text;

weft::Result<std::string> read_whole_file(const std::filesystem::path& path);

// The file that `path` names once the symbolic links at its end are followed (the path itself
// when it is no link, a link's target when it is one, also when that target does not exist yet).
std::filesystem::path link_target(const std::filesystem::path& path);

// The file `path` stands for: its link target, in a folder written without links, "." or "..".
// Two paths of one file give the same text (hard links aside).
std::filesystem::path resolved_file(const std::filesystem::path& path);

// Creates the file's folder and its missing parents, writes `bytes` to a new file beside the
// target, flushes it to disk, renames it over the target and flushes the folder, so that the
// target holds either its old or its new content whatever happens meanwhile. A target that is a
// symbolic link keeps being one: its target gets the content. An existing file keeps its
// permission bits. On failure the target keeps its old content and the temporary file is
// removed. Temporary files that earlier writers left behind in that folder are removed.
weft::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Whether a folder entry's name has the form of a temporary file of replace_file.
bool is_temporary_name(std::string_view name);

// Removes the temporary files of replace_file in `folder` whose writers are gone: no writer
// holds their lock. An empty one may be a writer's that has not taken its lock yet, so it is
// removed only once it is older than `young`.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::chrono::seconds young = std::chrono::seconds(60));

}  // namespace weft::store
