#pragma once
// Handing URLs and paths to the desktop's programs. The GIO launcher is the real one; tests of
// the service use their own.

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace weft::opener {

class TargetLauncher {
 public:
  virtual ~TargetLauncher() = default;
  // Opens the URL text with the default program for its scheme, or starts `with` with the URL
  // as its one argument.
  virtual weft::Result<void> open_url(const std::string& url, const std::optional<std::string>& with) = 0;
  // Opens the path: a folder (not a link) in the file manager, anything else with its default
  // program; or starts `with` with the path as its one argument.
  virtual weft::Result<void> open_path(const std::string& path, const std::optional<std::string>& with) = 0;
  // Shows the item selected in its folder in the file manager.
  virtual weft::Result<void> reveal(const std::string& path) = 0;
};

// The desktop's launcher: GIO's default handlers, the file manager over D-Bus
// (org.freedesktop.FileManager1) with the default handler for folders as the fallback, and a
// program started from an argument vector, never through a shell. Failures carry GLib's text.
std::shared_ptr<TargetLauncher> make_gio_launcher();

}  // namespace weft::opener
