#pragma once
// Tray icons as StatusNotifierItems on the session bus, each under a bus name of its own, with
// their menus exported over the dbusmenu protocol. An icon registers its name with
// org.kde.StatusNotifierWatcher, also when a watcher appears only later.

#include <memory>

#include "platform/tray.hpp"

namespace weft::platform::linux_gtk {

std::shared_ptr<Trays> make_sni_trays();

// ARGB32 pixels in network byte order, as the IconPixmap property carries them.
std::vector<uint8_t> argb32_network_order(const OwnedImage& image);

}  // namespace weft::platform::linux_gtk
