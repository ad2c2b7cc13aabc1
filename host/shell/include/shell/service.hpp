#pragma once
// A host service: a name, a command handler, a setup hook, an event hook and a page script.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "shell/command_invocation.hpp"
#include "shell/run_event.hpp"

namespace weft::shell {

class App;
using AppHandle = std::shared_ptr<App>;

class Service {
 public:
  virtual ~Service() = default;
  // The name pages use in "plugin:" + name + "|" + command.
  virtual std::string_view name() const = 0;
  // Runs at start-up before any window exists; an error stops the start-up.
  virtual weft::Result<void> setup(const AppHandle&) { return {}; }
  // Receives the loop's events.
  virtual void on_event(const AppHandle&, RunEvent&) {}
  // Takes a call addressed to this service; false when the service has no such command.
  virtual bool handle_command(const AppHandle&, CommandInvocation&) { return false; }
  // A script every page runs at document start, before its own scripts.
  virtual std::optional<std::string> page_init_script() const { return std::nullopt; }
};

// The handler for commands that no service owns (bare command names).
using CommandHandler = std::function<bool(const AppHandle&, CommandInvocation&)>;

}  // namespace weft::shell
