#include <string>

#include "app_path/app_service.hpp"
#include "app_path/path_service.hpp"
#include "bridge/channel_service.hpp"
#include "events/event_service.hpp"
#include "image/image_service.hpp"
#include "gtk_menus.hpp"
#include "menu_tray/menu_service.hpp"
#include "menu_tray/resources_service.hpp"
#include "menu_tray/tray_service.hpp"
#include "sni_tray.hpp"
#include "runtime/run.hpp"
#include "window/window_service.hpp"

namespace weft::runtime {

namespace {
// A built-in service whose commands live in a room of their own; until that room provides its
// service object, the name is held so that start-up order and name reservation are real.
class NamedBuiltinService final : public shell::Service {
 public:
  explicit NamedBuiltinService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};
}  // namespace

std::vector<std::shared_ptr<shell::Service>> make_builtin_services() {
  std::vector<std::shared_ptr<shell::Service>> services;
  services.push_back(std::make_shared<app_path::PathService>());
  services.push_back(std::make_shared<events::EventService>());
  services.push_back(std::make_shared<window::WindowService>());
  services.push_back(std::make_shared<window::WebviewService>());
  services.push_back(std::make_shared<app_path::AppService>());
  services.push_back(std::make_shared<menu_tray::ResourcesService>());
  services.push_back(std::make_shared<image::ImageService>());
  // Menus and tray icons share the menu channels and the menus on screen.
  auto menus = std::make_shared<menu_tray::MenuHub>();
  services.push_back(std::make_shared<menu_tray::MenuService>(menus, platform::linux_gtk::make_gtk_menus()));
  services.push_back(std::make_shared<menu_tray::TrayService>(menus, platform::linux_gtk::make_sni_trays()));
  services.push_back(std::make_shared<bridge::ChannelService>());
  return services;
}

}  // namespace weft::runtime
