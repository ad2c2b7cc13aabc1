#pragma once
// Process exit and restart for pages.

#include <string_view>

#include "shell/service.hpp"

namespace weft::process {

// "exit" asks the shell to end with the page's `code`; "restart" asks it to end and start the
// program again. Both hand the request to the shell's exit sequence and give no answer: the
// program is going away.
class ProcessService final : public shell::Service {
 public:
  ProcessService() {}
  std::string_view name() const override { return "process"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
};

}  // namespace weft::process
