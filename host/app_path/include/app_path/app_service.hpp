#pragma once
// The built-in service "app": the application's name, version and identifier, the shell's
// version, the default window icon as an image resource, and the application's theme. The
// commands for other desktops (app_show, app_hide, set_dock_visibility and the data stores) do
// nothing here.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_path/app_theme.hpp"
#include "context/settings.hpp"
#include "shell/app.hpp"
#include "shell/service.hpp"

namespace weft::app_path {

// The shell's own version, answered by "weft_version".
inline constexpr std::string_view kWeftVersion = "0.1.0";

// "major.minor.patch", then "-" and the pre-release part and "+" and the build part when present.
std::string version_text(const weft::context::SemanticVersion& version);

class AppService final : public shell::Service {
 public:
  explicit AppService(AppThemeApplier apply_theme = apply_toolkit_app_theme) : apply_theme_(std::move(apply_theme)) {}

  std::string_view name() const override { return "app"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;

  // The theme last set by a page (none: the system's).
  std::optional<AppTheme> app_theme() const;

 private:
  void set_app_theme(const shell::AppHandle& app, shell::CommandInvocation& invocation);

  AppThemeApplier apply_theme_;
  mutable std::mutex theme_mutex_;  // guards theme_
  std::optional<AppTheme> theme_;
};

}  // namespace weft::app_path
