#pragma once
// Facts about the operating system for pages.

#include <functional>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::os {


class OsService final : public shell::Service {
 public:
  OsService() {}
  std::string_view name() const override { return "os"; }
};

}  // namespace weft::os
