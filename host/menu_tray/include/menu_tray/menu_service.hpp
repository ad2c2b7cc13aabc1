#pragma once
// The built-in service "menu": menus and items that pages build, show as context menus and put
// above windows; choosing an item sends its id through the channel registered for it.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "menu_tray/menu_model.hpp"
#include "platform/menu.hpp"
#include "shell/service.hpp"

namespace weft::menu_tray {

class MenuService final : public shell::Service {
 public:
  MenuService(std::shared_ptr<MenuHub> hub, std::shared_ptr<platform::Menus> menus);

  std::string_view name() const override { return "menu"; }
  weft::Result<void> setup(const shell::AppHandle& app) override;
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;

 private:
  struct Private;
  // Puts `menu` (or nothing) above that window and keeps it current; false when there is no such
  // window. Main thread.
  bool show_menu_bar(const shell::AppHandle& app, const std::string& label, std::shared_ptr<MenuEntry> menu);

  std::shared_ptr<MenuHub> hub_;
  std::shared_ptr<platform::Menus> menus_;

  std::mutex mutex_;  // guards the fields below
  std::shared_ptr<MenuEntry> app_menu_;
  struct MenuBar {
    std::shared_ptr<MenuEntry> menu;
    bool own = false;  // the window's own menu, not the application's
    uint64_t view = 0;
  };
  std::map<std::string, MenuBar> menu_bars_;  // by window label
};

}  // namespace weft::menu_tray
