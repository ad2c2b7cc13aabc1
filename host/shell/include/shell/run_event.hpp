#pragma once
// What the event loop tells the services' event hooks.

#include <optional>
#include <string>
#include <vector>

namespace weft::shell {

// The code of an exit request that marks a restart.
inline constexpr int kRestartExitCode = 2147483647;

struct RunEvent {
  enum class Kind {
    Ready,          // the loop runs; configured windows exist
    ExitRequested,  // something asked the program to end; a hook may prevent it
    Exit,           // the loop has ended; services save and release what they hold
    FilesDropped,   // files were dropped on a window that takes file drops
  };
  Kind kind;
  std::optional<int> exit_code;  // ExitRequested: the requested code, none when the last window went
  bool prevent_exit = false;     // ExitRequested: set by a hook to keep running
  std::vector<std::string> dropped_paths;  // FilesDropped
};

}  // namespace weft::shell
