#pragma once
// Keyboard shortcuts of menu items, written as pages write them: modifiers first, then one key,
// joined by "+" ("CmdOrCtrl+Shift+K", "Alt + F4").

#include <string_view>

#include "base/error.hpp"
#include "platform/menu.hpp"

namespace weft::menu_tray {

// The reason is the one pages see after "menu error: ".
weft::Result<platform::MenuAccelerator> parse_accelerator(std::string_view text);

}  // namespace weft::menu_tray
