#pragma once
// The built-in service "path": base directories resolved to folders of this machine, and path
// texts joined, normalised and taken apart in this machine's path style. Keeps no state.

#include <filesystem>
#include <functional>
#include <string_view>

#include "app_path/base_directory.hpp"
#include "app_path/path_rules.hpp"
#include "base/error.hpp"
#include "page_scripts/page_scripts.hpp"
#include "shell/app.hpp"
#include "shell/service.hpp"

namespace weft::app_path {

// The folder of a base directory with `path` appended: below the resource folder `path` is
// rebuilt so that it stays inside; elsewhere an absolute `path` replaces the folder.
weft::Result<std::string> resolve_directory_path(PathStyle style, BaseDirectory directory,
                                                    const KnownFolders& folders, std::string_view identifier,
                                                    const std::optional<std::string>& path);

class PathService final : public shell::Service {
 public:
  // Where the base directories come from; the process's current folder is read on each call.
  using KnownFoldersSource = std::function<KnownFolders()>;
  explicit PathService(KnownFoldersSource folders = read_known_folders) : folders_(std::move(folders)) {}

  std::string_view name() const override { return "path"; }
  // Publishes this platform's separator and delimiter to every page.
  std::optional<std::string> page_init_script() const override { return page_scripts::path_values_script("/", ":"); }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;

 private:
  KnownFoldersSource folders_;
};

}  // namespace weft::app_path
