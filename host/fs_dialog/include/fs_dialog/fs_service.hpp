#pragma once
// File-system access for pages within path scopes.

#include "shell/service.hpp"

namespace weft::fs_dialog {

class FsService final : public shell::Service {
 public:
  std::string_view name() const override { return "fs"; }
};

}  // namespace weft::fs_dialog
