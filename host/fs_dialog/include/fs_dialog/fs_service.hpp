#pragma once
// File-system access for pages within path scopes: the "fs" service.

#include <filesystem>
#include <functional>
#include <memory>

#include "fs_dialog/fs_path_scope.hpp"
#include "shell/service.hpp"

namespace weft::fs_dialog {

class FsService final : public shell::Service {
 public:
  FsService();
  ~FsService() override;

  std::string_view name() const override { return "fs"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
  // Dropped files widen the service's own scope.
  void on_event(const shell::AppHandle& app, shell::RunEvent& event) override;

  // The service's own scope for the whole run: what the user picked or dropped. It only grows.
  FsPathScope& scope() { return *scope_; }

  // Runs on the worker between a path's scope check and the command's use of it, with the path
  // as given. A seam for tests, which change the file system there; set it before any call.
  using AfterCheck = std::function<void(const std::filesystem::path&)>;
  void set_after_check(AfterCheck hook) { after_check_ = std::make_shared<const AfterCheck>(std::move(hook)); }

 private:
  std::shared_ptr<FsPathScope> scope_ = std::make_shared<FsPathScope>();
  std::shared_ptr<const AfterCheck> after_check_;
};

// The file-system service among the application's program services; null when it has none.
FsService* find_fs_service(const shell::AppHandle& app);

}  // namespace weft::fs_dialog
