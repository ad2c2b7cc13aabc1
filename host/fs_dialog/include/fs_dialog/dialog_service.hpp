#pragma once
// Native message, confirmation, open-file and save-file dialogs: the "dialog" service. What the
// user picks in an open or save dialog joins the file-system service's own scope.

#include <memory>

#include "platform/dialogs.hpp"
#include "shell/service.hpp"

namespace weft::fs_dialog {

class DialogService final : public shell::Service {
 public:
  // With the system's dialogs.
  DialogService();
  explicit DialogService(std::shared_ptr<platform::Dialogs> dialogs);

  std::string_view name() const override { return "dialog"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
  // Replaces the page's alert (answers at once) and confirm (a promise of the answer) with the
  // native dialogs.
  std::optional<std::string> page_init_script() const override;

 private:
  std::shared_ptr<platform::Dialogs> dialogs_;
};

}  // namespace weft::fs_dialog
