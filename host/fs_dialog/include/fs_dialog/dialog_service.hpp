#pragma once
// Native message, confirmation, open-file and save-file dialogs.

#include "shell/service.hpp"

namespace weft::fs_dialog {

class DialogService final : public shell::Service {
 public:
  std::string_view name() const override { return "dialog"; }
};

}  // namespace weft::fs_dialog
