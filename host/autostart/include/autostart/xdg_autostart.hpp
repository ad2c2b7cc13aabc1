#pragma once
// The launch-at-login entry on Linux: an XDG autostart desktop file "<name>.desktop" in the
// user's autostart folder. The file plays the Run value; the user's switch inside it (Hidden=true,
// X-GNOME-Autostart-enabled=false) plays the StartupApproved value.

#include <filesystem>
#include "base/text.hpp"
#include <string>

#include "autostart/login_entry.hpp"
#include "base/error.hpp"

namespace weft::autostart {

// "$XDG_CONFIG_HOME/autostart" (the GLib user configuration folder).
std::filesystem::path user_autostart_folder();

// An operating-system error as pages see it: the system's text, " (os error ", the number, ")".
using weft::os_error_text;

class XdgAutostart {
 public:
  XdgAutostart(std::filesystem::path folder, LoginLaunchEntry entry);

  // Writes the desktop file afresh (switched on), creating the folder when missing.
  weft::Result<void> enable() const;
  // Removes the desktop file; fails when there is none.
  weft::Result<void> disable() const;
  // Whether the entry exists and is switched on. Fails only when the folder cannot be opened for
  // another reason than being absent.
  weft::Result<bool> is_enabled() const;

  const std::filesystem::path& entry_path() const { return entry_path_; }
  const LoginLaunchEntry& entry() const { return entry_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path entry_path_;
  LoginLaunchEntry entry_;
};

}  // namespace weft::autostart
