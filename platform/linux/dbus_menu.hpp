#pragma once
// A menu exported over the dbusmenu protocol (com.canonical.dbusmenu), the form in which a
// StatusNotifierItem hands its menu to the notification host. The export lives on the bus
// connection it is given, so that a tray icon's menu sits beside the icon under the icon's own
// bus name.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/menu.hpp"

namespace weft::platform::linux_gtk {

class DbusMenuExport {
 public:
  DbusMenuExport(GDBusConnection* connection, std::string path);
  ~DbusMenuExport();
  DbusMenuExport(const DbusMenuExport&) = delete;
  DbusMenuExport& operator=(const DbusMenuExport&) = delete;

  weft::Result<void> start();
  const std::string& path() const { return path_; }

  // Replaces the exported menu (its children are the entries; none: an empty menu) and tells
  // the host that the layout changed. Entry ids are never used twice, so a click that the host
  // sends for an entry of an earlier layout reaches nothing.
  void set_menu(const std::optional<MenuNode>& menu);

 private:
  struct Entry {
    int32_t id = 0;
    MenuNode node;  // without children
    std::vector<size_t> children;  // indexes into entries_
  };

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                GError** error, gpointer data);

  const Entry* entry(int32_t id) const;
  // The entry's properties that differ from the protocol's defaults, or those of `names` only.
  GVariant* properties(const Entry& entry, const std::vector<std::string>& names) const;
  // (ia{sv}av): the entry and its children to `depth` levels (-1: all).
  GVariant* layout(const Entry& entry, int32_t depth, const std::vector<std::string>& names) const;
  // What a click does: the entry's choice, after the host has had its answer.
  void clicked(const Entry& entry);

  GDBusConnection* connection_;
  std::string path_;
  guint registration_ = 0;
  uint32_t revision_ = 1;
  int32_t next_id_ = 1;  // the root is always 0
  std::vector<Entry> entries_;  // the root first
};

}  // namespace weft::platform::linux_gtk
