#pragma once
// The launch-at-login entry and the two ways it is written down: the registry values of the
// Windows design (kept as platform-neutral functions so that a Win32 backend can reuse them) and
// the XDG autostart desktop entry used on Linux.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace weft::autostart {

// What starts at login: fixed when the service is set up.
struct LoginLaunchEntry {
  std::string name;             // the application's name; names the registry values and the desktop file
  std::string executable_path;  // the running executable, as the system reported it at start
  std::vector<std::string> arguments;
};

// The REG_SZ data of the Run value: the quoted executable path, one blank, then the arguments
// joined by single blanks.
std::string run_value_text(const LoginLaunchEntry& entry);

// The REG_BINARY data of the StartupApproved value that marks the entry as switched on.
inline constexpr std::array<uint8_t, 12> kApprovalEnabledValue = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Whether a StartupApproved value lets the entry start: a value shorter than 8 bytes, or one whose
// last 8 bytes are all zero, does; a non-zero byte there (the time the user switched it off) does not.
bool approval_value_allows_launch(std::span<const uint8_t> value);

// The Exec line of the desktop entry: the executable path and every argument quoted by the
// Desktop Entry rules ("\"", "`", "$" and "\\" escaped inside double quotes; "%" doubled), joined
// by single blanks. The result is the value before the key-file escaping of the file itself.
std::string desktop_exec_line(const LoginLaunchEntry& entry);

// The whole desktop file for an entry that is switched on.
std::string desktop_entry_text(const LoginLaunchEntry& entry);

// Whether a desktop file's contents name a launch that runs at login. False when the text is not
// a desktop entry with an Exec line (the analogue of a Run value of the wrong type), or when the
// user's switch turned it off (Hidden=true or X-GNOME-Autostart-enabled=false).
bool desktop_entry_allows_launch(std::string_view text);

}  // namespace weft::autostart
