#pragma once
// The application builder: the registered services, the command handler and the invoke key.

#include <memory>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::shell {

// Names the shell keeps for its built-in services.
bool is_reserved_service_name(std::string_view name);

class AppBuilder {
 public:
  // Draws the per-run invoke key (fatal when the random source fails); holds the default command
  // handler, which answers no command.
  AppBuilder();

  // Appends a service; one of the same name is removed first, so the later registration wins and
  // takes the later place. Refuses the names the shell keeps for itself.
  weft::Result<void> register_service(std::shared_ptr<Service> service);
  // Releases the current command handler, then installs this one.
  void set_command_handler(CommandHandler handler);

  const std::vector<std::shared_ptr<Service>>& services() const { return services_; }
  const CommandHandler& command_handler() const { return command_handler_; }
  const std::string& invoke_key() const { return invoke_key_; }

 private:
  std::vector<std::shared_ptr<Service>> services_;
  CommandHandler command_handler_;
  std::string invoke_key_;
};

}  // namespace weft::shell
