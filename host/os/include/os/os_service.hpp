#pragma once
// Facts about the operating system for pages.

#include <optional>
#include <string>
#include <string_view>

#include "os/os_facts.hpp"
#include "shell/service.hpp"

namespace weft::os {

// Publishes the OS facts to every page through its page script, and answers "hostname" and
// "locale". The other facts have no command: pages read them from the OS facts global.
class OsService final : public shell::Service {
 public:
  OsService() : OsService(read_os_facts()) {}
  explicit OsService(OsFacts facts) : facts_(std::move(facts)) {}
  std::string_view name() const override { return "os"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
  std::optional<std::string> page_init_script() const override { return os_facts_script(facts_); }
  const OsFacts& facts() const { return facts_; }

 private:
  OsFacts facts_;
};

}  // namespace weft::os
