/*
 * Provides the "autostart" service. setup builds an XdgAutostart entry from the app's package
 * name, the running executable's path and the fixed launch arguments, and stores it behind a
 * shared pointer. handle_command maps "enable", "disable" and "is_enabled" onto that entry, runs
 * the work on the shell's task runtime and answers through the invocation's ReplySink. A command
 * that arrives before an entry is prepared is rejected at once.
 */
#include "autostart/autostart_service.hpp"

#include <unistd.h>

#include "shell/app.hpp"

namespace weft::autostart {

AutostartService::AutostartService(LauncherKind kind, std::vector<std::string> launch_arguments)
    : kind_(kind), launch_arguments_(std::move(launch_arguments)) {}

AutostartService::~AutostartService() = default;

std::string running_executable_path() {
  // readlink neither adds a terminating NUL nor reports truncation. A result that fills the whole
  // buffer may therefore be cut short, so the buffer is doubled and the read retried.
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // On failure the path is empty, and prepare then refuses it.
    if (length < 0) return {};
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

weft::Result<void> AutostartService::setup(const shell::AppHandle& app) {
  return prepare(app->context().package.name, running_executable_path(), user_autostart_folder());
}

weft::Result<void> AutostartService::prepare(std::string name, std::string executable_path, std::filesystem::path folder) {
  if (name.empty()) return weft::fail("app_name shouldn't be None");
  if (executable_path.empty()) return weft::fail("app_path shouldn't be None");
  // Each call replaces the entry; tasks already spawned keep the old one through their own shared
  // pointer.
  entry_ = std::make_shared<const XdgAutostart>(
      std::move(folder), LoginLaunchEntry{std::move(name), std::move(executable_path), launch_arguments_});
  return {};
}

bool AutostartService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  return start_command(app->tasks(), invocation.command, invocation.reply);
}

bool AutostartService::start_command(shell::TaskRuntime& tasks, std::string_view command, shell::ReplySink reply) {
  enum class Command { Enable, Disable, IsEnabled };
  Command which;
  if (command == "enable") which = Command::Enable;
  else if (command == "disable") which = Command::Disable;
  else if (command == "is_enabled") which = Command::IsEnabled;
  else return false;

  // The copy keeps the entry alive for the task even if prepare swaps entry_ meanwhile.
  std::shared_ptr<const XdgAutostart> entry = entry_;
  if (!entry) {
    reply.reject_text("the launch-at-login entry is not prepared");
    return true;
  }
  // The command counts as handled right away; the reply is sent later from the worker thread.
  tasks.spawn([which, entry = std::move(entry), reply = std::move(reply)]() mutable {
    switch (which) {
      case Command::Enable:
      case Command::Disable: {
        auto done = which == Command::Enable ? entry->enable() : entry->disable();
        // enable and disable resolve to JSON null on success; is_enabled resolves to the boolean.
        if (done) reply.resolve(nlohmann::json(nullptr));
        else reply.reject_text(done.error().message);
        return;
      }
      case Command::IsEnabled: {
        auto enabled = entry->is_enabled();
        if (enabled) reply.resolve(nlohmann::json(*enabled));
        else reply.reject_text(enabled.error().message);
        return;
      }
    }
  });
  return true;
}

}  // namespace weft::autostart
