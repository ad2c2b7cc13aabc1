#pragma once
// Native menus: a menu tree handed to the platform as values, shown as a context menu or as a
// window's menu bar. Every item carries what to run when the user chooses it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/window.hpp"

namespace weft::platform {

// Pixels that the platform keeps a copy of: straight-alpha RGBA rows, top row first.
struct OwnedImage {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const OwnedImage&, const OwnedImage&) = default;
};

enum class MenuNodeRole { Item, Check, Submenu, Separator };

// What the toolkit does itself when a standard item is chosen (before `activated` runs).
enum class StandardAction {
  None,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  CloseWindow,
  About,
};

// A keyboard shortcut: modifiers and one key, named as the toolkit names keys ("k", "F5", "Return").
struct MenuAccelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;
  friend bool operator==(const MenuAccelerator&, const MenuAccelerator&) = default;
};

// What an about dialog shows; empty fields are left out.
struct AboutInfo {
  std::string name, version, short_version, comments, copyright, license, website, website_label, credits;
  std::vector<std::string> authors;
  std::optional<OwnedImage> icon;
};

struct MenuNode {
  MenuNodeRole role = MenuNodeRole::Item;
  // The caption; "&" marks the next character as the mnemonic and "&&" stands for "&".
  std::string label;
  bool enabled = true;
  bool checked = false;  // Check only
  std::optional<MenuAccelerator> accelerator;
  std::optional<OwnedImage> icon;
  StandardAction action = StandardAction::None;
  std::optional<AboutInfo> about;  // About only
  std::vector<MenuNode> children;  // the items of a menu or submenu
  // Runs on the main thread when the user chooses the item.
  std::function<void()> activated;
};

class Menus {
 public:
  virtual ~Menus() = default;
  // Shows `menu`'s children as a context menu over the window's client area, at `at` (logical
  // pixels from its top-left corner) or at the mouse pointer. Main thread.
  virtual void popup(NativeWindow& window, const MenuNode& menu, std::optional<LogicalPosition> at) = 0;
  // Puts `menu`'s children in a menu bar above the window's content, or removes the bar. Main thread.
  virtual void set_menu_bar(NativeWindow& window, const MenuNode* menu) = 0;
};

}  // namespace weft::platform
