#pragma once
// Context menus and window menu bars on GTK 3, and the GtkMenu that tray icons pop up.

#include <gtk/gtk.h>

#include <memory>

#include "platform/menu.hpp"

namespace weft::platform::linux_gtk {

std::shared_ptr<Menus> make_gtk_menus();

// A GtkMenu of `menu`'s children; standard actions act on `target` (null: the active window).
GtkWidget* build_gtk_menu(const MenuNode& menu, GtkWindow* target, GtkAccelGroup* accelerators);

// Shows a menu built by build_gtk_menu at a point of the screen (logical pixels) or at the
// pointer; the menu goes once it closes.
void popup_gtk_menu_at_screen_point(GtkWidget* menu, std::optional<LogicalPosition> at);

// What choosing an item does: its standard action on `target` (null: the active window), then its
// own closure; nothing for a disabled item.
void choose_menu_node(const MenuNode& node, GtkWindow* target);

// "&File" → "_File", "&&" → "&", "_" → "__": the Windows mnemonic marks in GTK's form.
std::string mnemonic_label(const std::string& label);

}  // namespace weft::platform::linux_gtk
