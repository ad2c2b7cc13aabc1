#pragma once
// Process exit and restart for pages.

#include <functional>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::process {


class ProcessService final : public shell::Service {
 public:
  ProcessService() {}
  std::string_view name() const override { return "process"; }
};

}  // namespace weft::process
