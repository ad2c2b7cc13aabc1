#pragma once
// Icons in the notification area, with a menu and the user's clicks.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/geometry.hpp"
#include "platform/menu.hpp"

namespace weft::platform {

enum class MouseButton { Left, Right, Middle };

// A click on the icon, at a point of the screen in physical pixels.
struct TrayClick {
  MouseButton button = MouseButton::Left;
  PhysicalPosition position;
};

struct TrayIconSpec {
  std::string id;
  std::optional<OwnedImage> icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<MenuNode> menu;
  bool visible = true;
  // A left click opens the menu (when there is one) instead of being the icon's own action.
  bool menu_on_left_click = true;
};

struct TrayCallbacks {
  // Main thread.
  std::function<void(const TrayClick&)> clicked;
};

class NativeTrayIcon {
 public:
  // Takes the icon out of the notification area.
  virtual ~NativeTrayIcon() = default;
  virtual void set_icon(std::optional<OwnedImage> icon) = 0;
  virtual void set_menu(std::optional<MenuNode> menu) = 0;
  virtual void set_tooltip(std::optional<std::string> tooltip) = 0;
  virtual void set_title(std::optional<std::string> title) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void set_menu_on_left_click(bool on_left) = 0;
};

class Trays {
 public:
  virtual ~Trays() = default;
  // Main thread. The error is the toolkit's reason.
  virtual weft::Result<std::unique_ptr<NativeTrayIcon>> create_tray_icon(TrayIconSpec spec,
                                                                           TrayCallbacks callbacks) = 0;
};

}  // namespace weft::platform
