#pragma once
// Launch at login with fixed arguments.

#include <functional>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::autostart {

// Which kind of login launcher to register; only other operating systems tell kinds apart.
enum class LauncherKind { AppleScript = 0, LaunchAgent = 1 };

class AutostartService final : public shell::Service {
 public:
  AutostartService(LauncherKind kind, std::vector<std::string> launch_arguments) : kind_(kind), launch_arguments_(std::move(launch_arguments)) {}
  std::string_view name() const override { return "autostart"; }
  const LauncherKind& kind() const { return kind_; }
  const std::vector<std::string>& launch_arguments() const { return launch_arguments_; }
 private:
  LauncherKind kind_;
  std::vector<std::string> launch_arguments_;
};

}  // namespace weft::autostart
