#pragma once
// Where a path leads, held open. A path is walked one component at a time from a held folder,
// never letting the system follow a link on its own: each link met is read and its target walked
// in turn. The walk ends at the folder that holds the path's last entry, kept open, and at that
// entry's name; the scopes judge the folder's real path (as the kernel names the descriptor) with
// the name, and the command then acts on that name relative to the held folder. A link swapped in
// anywhere on the way after the walk therefore leads nowhere: the folder judged is the folder used.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.hpp"

namespace weft::fs_dialog {

using weft::UniqueFd;

// What a walk does with a link in the path's last component.
enum class FinalLink {
  Follow,  // walk on to where it leads: the command acts on the link's target
  Keep,    // stop at the link: the command acts on the link itself
};

struct Place {
  UniqueFd folder;          // the deepest folder of the path that the walk could open (O_PATH)
  std::string folder_path;  // its real path, as the kernel names the descriptor
  // The components from `folder` on; the last is the entry a command acts on ("." for the folder
  // itself). More than one when a folder on the way does not exist or cannot be opened.
  std::vector<std::string> below;
  // Why the entry cannot be acted on (an errno value): the walk stopped before its folder, or
  // the links at its end never end.
  int missing_error = 0;
  bool link = false;  // the entry is a link the walk kept (FinalLink::Keep)

  // Whether the walk reached the entry, so that it can be acted on.
  bool reached() const { return below.size() == 1 && missing_error == 0; }
  const std::string& name() const { return below.back(); }
  // The place as the scopes judge it: the folder's real path joined with `below`.
  std::string path() const;
};

// Walks `path` (relative paths from the current folder), following at most 40 links. Fails with
// an errno value: ENOENT for an empty path, ELOOP past 40 links, EINVAL for a ".." that a link
// target leaves below a folder that does not exist, and the system's error when a held folder
// cannot be named.
std::expected<Place, int> walk_path(std::string_view path, FinalLink final_link);

// The real path of the file behind a descriptor, as the kernel names it (/proc/self/fd).
std::optional<std::string> descriptor_path(int fd);

// A path that the scopes admitted, with where it leads.
struct CheckedPath {
  std::filesystem::path shown;  // as the page gave it; the texts name this one
  Place place;                  // where the command acts
  // For a kept link: the place it leads to, judged too. A recursive mkdir accepts a link to a
  // folder as an existing folder through it.
  std::optional<Place> target;
};

}  // namespace weft::fs_dialog
