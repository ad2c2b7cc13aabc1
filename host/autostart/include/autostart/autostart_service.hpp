#pragma once
// Launch at login with fixed arguments: the "autostart" service with its commands "enable",
// "disable" and "is_enabled", answered on the shell's worker threads.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "autostart/xdg_autostart.hpp"
#include "shell/service.hpp"
#include "shell/task_runtime.hpp"

namespace weft::autostart {

// Which kind of login launcher to register; only other operating systems tell kinds apart.
enum class LauncherKind { AppleScript = 0, LaunchAgent = 1 };

class AutostartService final : public shell::Service {
 public:
  AutostartService(LauncherKind kind, std::vector<std::string> launch_arguments);
  ~AutostartService() override;

  std::string_view name() const override { return "autostart"; }
  const LauncherKind& kind() const { return kind_; }
  const std::vector<std::string>& launch_arguments() const { return launch_arguments_; }

  // Fixes the entry from the identity's name, the running executable and the launch arguments.
  weft::Result<void> setup(const shell::AppHandle& app) override;
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;

  // Fixes the entry in a given autostart folder (setup uses the user's).
  weft::Result<void> prepare(std::string name, std::string executable_path, std::filesystem::path folder);
  // Runs one of the service's commands on a worker thread of `tasks`; false for any other command.
  bool start_command(shell::TaskRuntime& tasks, std::string_view command, shell::ReplySink reply);

  // The entry, once prepared.
  std::shared_ptr<const XdgAutostart> entry() const { return entry_; }

 private:
  LauncherKind kind_;
  std::vector<std::string> launch_arguments_;
  std::shared_ptr<const XdgAutostart> entry_;
};

// The running executable's path as the system reports it; empty when it cannot be read.
std::string running_executable_path();

}  // namespace weft::autostart
