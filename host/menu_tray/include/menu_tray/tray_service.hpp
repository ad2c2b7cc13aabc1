#pragma once
// The built-in service "tray": icons in the notification area, each with an optional menu, whose
// clicks reach the page through the channel given at creation. The application keeps a list of
// its icons; pages hold handles to them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "menu_tray/menu_model.hpp"
#include "platform/tray.hpp"
#include "shell/service.hpp"

namespace weft::menu_tray {

// One icon, shared by the application's list and the pages' handles; it leaves the notification
// area when the last of them lets go, or at exit.
class TrayIcon {
 public:
  TrayIcon(std::string id, std::shared_ptr<MenuHub> hub, std::weak_ptr<shell::App> app);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }
  platform::NativeTrayIcon* native() { return native_.get(); }
  void set_native(std::unique_ptr<platform::NativeTrayIcon> native) { native_ = std::move(native); }
  // Attaches a menu (kept current after changes) or detaches it. Main thread.
  void set_menu(std::shared_ptr<MenuEntry> menu);
  const std::shared_ptr<MenuEntry>& menu() const { return menu_; }
  // Takes the icon off the bus now (exit).
  void remove();

 private:
  std::string id_;
  std::shared_ptr<MenuHub> hub_;
  std::weak_ptr<shell::App> app_;
  std::unique_ptr<platform::NativeTrayIcon> native_;
  std::shared_ptr<MenuEntry> menu_;
  uint64_t menu_view_ = 0;
};

// A page's handle to an icon.
class TrayHandle final : public shell::Resource {
 public:
  explicit TrayHandle(std::shared_ptr<TrayIcon> icon) : icon(std::move(icon)) {}
  std::shared_ptr<TrayIcon> icon;
};

class TrayService final : public shell::Service {
 public:
  TrayService(std::shared_ptr<MenuHub> hub, std::shared_ptr<platform::Trays> trays);

  std::string_view name() const override { return "tray"; }
  weft::Result<void> setup(const shell::AppHandle& app) override;
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;

  // The application's icons, in creation order.
  std::vector<std::shared_ptr<TrayIcon>> icons() const;

 private:
  struct Call;
  void create(const shell::AppHandle& app, shell::CommandInvocation& invocation, shell::ResourceTable& table);
  void remove_all();

  std::shared_ptr<MenuHub> hub_;
  std::shared_ptr<platform::Trays> trays_;
  std::atomic<uint64_t> next_id_{1};

  mutable std::mutex mutex_;  // guards the fields below
  std::vector<std::shared_ptr<TrayIcon>> icons_;
  std::vector<std::weak_ptr<TrayIcon>> made_;  // every icon made, for the exit
};

}  // namespace weft::menu_tray
