#pragma once
// File-system access for pages within path scopes: the "fs" service.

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

 private:
  std::shared_ptr<FsPathScope> scope_ = std::make_shared<FsPathScope>();
};

// The file-system service among the application's program services; null when it has none.
FsService* find_fs_service(const shell::AppHandle& app);

}  // namespace weft::fs_dialog
