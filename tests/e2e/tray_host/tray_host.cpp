// A notification-area host for the end-to-end tests, on the private session bus of the test run.
//
//   tray-host watcher            owns org.kde.StatusNotifierWatcher and keeps the registered items
//                                (prints "ready" once it owns the name; runs until killed)
//   tray-host list [icon.png]    the items that answer, as JSON: their properties, their pixmap (and
//                                whether it equals the RGBA pixels of icon.png, as ARGB) and their
//                                exported menu layout
//   tray-host registered         the watcher's own list of items ("bus name/path"), answering or
//                                not: an item leaves it only when its bus name loses its owner
//   tray-host left-click N X Y   a left click on item N as a host does it: the menu when the item is
//                                a menu (printed as the layout), otherwise Activate
//   tray-host activate|secondary|context N X Y    calls that method of item N
//   tray-host choose N LABEL     clicks the menu entry with that label

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The watcher owns this bus name and serves this object path, and the registered-item list is read
// back from them; the item and menu interfaces are the ones called on each item.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// The introspection data for the interface registered at kWatcherPath; run_watcher takes
// interfaces[0], so this interface must stay first.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// ---- the watcher -------------------------------------------------------------------------------

struct Watcher {
  GDBusConnection* bus = nullptr;
  std::vector<std::string> items;  // "bus name" + "object path"
  // One name watch per owner, so an owner with several items is watched only once; entries are
  // never erased, so the first watch also serves later registrations of the same owner.
  std::map<std::string, guint> owner_watches;
};

// Removes every item whose entry starts with the vanished name followed by '/', signalling each
// one as unregistered; the slash keeps ":1.4" from matching ":1.42/StatusNotifierItem".
void item_owner_vanished(GDBusConnection* bus, const gchar* name, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  std::vector<std::string> kept;
  for (const auto& item : watcher->items) {
    if (item.rfind(std::string(name) + "/", 0) == 0) {
      g_dbus_connection_emit_signal(bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemUnregistered",
                                    g_variant_new("(s)", item.c_str()), nullptr);
    } else {
      kept.push_back(item);
    }
  }
  watcher->items = kept;
}

void watcher_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  const gchar* service = nullptr;
  // Both methods take a single string, so it is read before checking which one was called; "&s"
  // borrows it from parameters.
  g_variant_get(parameters, "(&s)", &service);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    // A path means the sender's object; a name means that name's /StatusNotifierItem.
    const std::string owner = service[0] == '/' ? sender : service;
    // E.g. sender ":1.7" registering "/org/x/Item" gives ":1.7/org/x/Item", and registering
    // "org.y.app" gives "org.y.app/StatusNotifierItem".
    const std::string item = service[0] == '/' ? owner + service : owner + "/StatusNotifierItem";
    // A repeated registration is not listed twice, but it still emits the Registered signal below.
    bool known = false;
    for (const auto& held : watcher->items) known = known || held == item;
    if (!known) watcher->items.push_back(item);
    if (!watcher->owner_watches.count(owner))
      watcher->owner_watches[owner] = g_bus_watch_name_on_connection(bus, owner.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                                     nullptr, item_owner_vanished, watcher, nullptr);
    g_dbus_connection_emit_signal(bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }
  // Every method, RegisterStatusNotifierHost included, gets an empty reply; registering a host
  // changes no state.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// IsStatusNotifierHostRegistered always reads true, so items see a host even though none
// registers; the remaining property, ProtocolVersion, reads 0.
GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                           gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (std::strcmp(property, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& item : watcher->items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
  }
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

// The object is registered before the name is requested, so a client that sees the name can call
// it at once; watcher lives in this frame for as long as the loop runs.
int run_watcher() {
  Watcher watcher;
  GError* error = nullptr;
  watcher.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!watcher.bus) {
    std::fprintf(stderr, "tray-host: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // Static, because the vtable has to outlive the registration, which is never removed.
  static const GDBusInterfaceVTable vtable = {watcher_method, watcher_property, nullptr, {}};
  g_dbus_connection_register_object(watcher.bus, kWatcherPath, info->interfaces[0], &vtable, &watcher, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // "ready" is printed once the name is acquired; losing the name, or failing to get it, quits the
  // loop, and the function returns 0.
  g_bus_own_name_on_connection(
      watcher.bus, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }, loop,
      nullptr);
  g_main_loop_run(loop);
  return 0;
}

// ---- the host's view of the items ----------------------------------------------------------------

GDBusConnection* session() {
  // Exits with status 1 on failure, so callers never receive a null connection.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "tray-host: %s\n", error->message);
    std::exit(1);
  }
  return bus;
}

// A synchronous call with a 5-second timeout, whose reply is checked against reply_type when one
// is given; an error is discarded and shows only as a null reply, which callers skip or turn into
// status 1.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error) g_error_free(error);
  return reply;
}

struct Item {
  std::string name, path;
};

// Reads the watcher's list through Properties.Get and splits each entry at its first '/', e.g.
// ":1.7/StatusNotifierItem" gives name ":1.7" and path "/StatusNotifierItem"; when the watcher
// does not answer, the list is empty.
std::vector<Item> registered_items(GDBusConnection* bus) {
  std::vector<Item> items;
  GVariant* reply = call(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"), "(v)");
  if (!reply) return items;
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  GVariantIter iter;
  g_variant_iter_init(&iter, inner);
  const gchar* entry = nullptr;
  while (g_variant_iter_next(&iter, "&s", &entry)) {
    const std::string text = entry;
    const size_t slash = text.find('/');
    items.push_back({text.substr(0, slash), text.substr(slash)});
  }
  g_variant_unref(inner);
  g_variant_unref(reply);
  return items;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else out += char(c);
  }
  return out + "\"";
}

// The ARGB rows (network order) of a PNG file, to compare with a pixmap.
std::string argb_of_file(const char* file) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file, nullptr);
  if (!pixbuf) return {};
  // Adding alpha makes every pixel four RGBA bytes whatever the file held, so the loop can step by
  // 4; FALSE leaves every pixel opaque.
  pixbuf = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string argb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are addressed by rowstride, because a row may be padded past width * 4 bytes.
      const guchar* p = pixels + y * stride + x * 4;
      // Reorders RGBA to ARGB: bytes R,G,B,A = 10,20,30,255 become 255,10,20,30.
      argb += char(p[3]), argb += char(p[0]), argb += char(p[1]), argb += char(p[2]);
    }
  return argb;
}

// Renders one dbusmenu layout node and, recursively, its children: string, boolean and int32
// properties become JSON values, and any other type becomes its GVariant text form inside a JSON
// string.
std::string layout_json(GVariant* layout) {
  // (ia{sv}av)
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  std::string out = "{\"id\": " + std::to_string(id);
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    out += ", " + json_string(key) + ": ";
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out += json_string(g_variant_get_string(value, nullptr));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) out += g_variant_get_boolean(value) ? "true" : "false";
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) out += std::to_string(g_variant_get_int32(value));
    else {
      gchar* printed = g_variant_print(value, FALSE);
      out += json_string(printed);
      g_free(printed);
    }
    // Each value from the iterator is a new reference and is released here; key is only borrowed
    // through "&s".
    g_variant_unref(value);
  }
  out += ", \"children\": [";
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  bool first = true;
  while (g_variant_iter_next(&iter, "v", &child)) {
    out += (first ? "" : ", ") + layout_json(child);
    first = false;
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return out + "]}";
}

GVariant* menu_layout(GDBusConnection* bus, const Item& item, const std::string& menu_path) {
  // Asks for the whole tree: parent id 0 (the root), recursion depth -1 (no limit), and an empty
  // name list, which stands for all properties.
  GVariant* reply = call(bus, item.name, menu_path, kMenuInterface, "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!reply) return nullptr;
  // Child 1 of the reply is the layout tree, and child 0, the revision, is dropped; the child
  // holds its own reference, so reply can be released.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  g_variant_unref(reply);
  return layout;
}

// Returns null when the item does not answer, and live_items uses that to leave the item out.
GVariant* item_properties(GDBusConnection* bus, const Item& item) {
  return call(bus, item.name, item.path, "org.freedesktop.DBus.Properties", "GetAll",
              g_variant_new("(s)", kItemInterface), "(a{sv})");
}

// Accepts either a string or an object path, because Menu is an object path; a missing key or any
// other type gives an empty string.
std::string lookup_string(GVariant* all, const char* key) {
  GVariant* dict = g_variant_get_child_value(all, 0);
  GVariant* value = g_variant_lookup_value(dict, key, nullptr);
  std::string out;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(value, nullptr);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) out = g_variant_get_string(value, nullptr);
  if (value) g_variant_unref(value);
  g_variant_unref(dict);
  return out;
}

// A missing or non-boolean key reads as false.
bool lookup_bool(GVariant* all, const char* key) {
  GVariant* dict = g_variant_get_child_value(all, 0);
  GVariant* value = g_variant_lookup_value(dict, key, G_VARIANT_TYPE_BOOLEAN);
  const bool out = value && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(dict);
  return out;
}

// Builds one item's object: service and path, five text properties, ItemIsMenu, the tooltip's
// title and description when there is a tooltip, each pixmap's size (plus the file comparison when
// icon_file is given), and the menu layout.
std::string item_json(GDBusConnection* bus, const Item& item, GVariant* all, const char* icon_file) {
  std::string out = "{\"service\": " + json_string(item.name) + ", \"path\": " + json_string(item.path);
  for (const char* key : {"Id", "Title", "Status", "Category", "Menu"})
    out += ", " + json_string(key) + ": " + json_string(lookup_string(all, key));
  out += std::string(", \"ItemIsMenu\": ") + (lookup_bool(all, "ItemIsMenu") ? "true" : "false");

  GVariant* dict = g_variant_get_child_value(all, 0);
  if (GVariant* tooltip = g_variant_lookup_value(dict, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const gchar *title = nullptr, *description = nullptr;
    // The tooltip's icon name and pixmaps are skipped by passing null pointers; only the title and
    // description are kept.
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &description);
    out += ", \"ToolTip\": {\"title\": " + json_string(title) + ", \"description\": " + json_string(description) + "}";
    g_variant_unref(tooltip);
  }
  out += ", \"IconPixmap\": [";
  if (GVariant* pixmaps = g_variant_lookup_value(dict, "IconPixmap", G_VARIANT_TYPE("a(iiay)"))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, pixmaps);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    bool first = true;
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
      out += std::string(first ? "" : ", ") + "{\"width\": " + std::to_string(width) + ", \"height\": " +
             std::to_string(height) + ", \"bytes\": " + std::to_string(size);
      // The file is decoded again for every pixmap and compared with the pixmap data byte for
      // byte, so a pixmap of a different size never matches.
      if (icon_file) out += std::string(", \"sameAsFile\": ") + (std::string(data, size) == argb_of_file(icon_file) ? "true" : "false");
      out += "}";
      first = false;
      g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);
  }
  g_variant_unref(dict);
  out += "]";
  const std::string menu_path = lookup_string(all, "Menu");
  // No "menu" key is written when the item has no Menu path or its GetLayout call fails.
  if (GVariant* layout = menu_path.empty() ? nullptr : menu_layout(bus, item, menu_path)) {
    out += ", \"menu\": " + layout_json(layout);
    g_variant_unref(layout);
  }
  return out + "}";
}

// Items that answer; a host shows nothing for an item whose object is gone.
std::vector<std::pair<Item, GVariant*>> live_items(GDBusConnection* bus) {
  // Each pair keeps the item's GetAll reply so later lookups need no second call; the N given on
  // the command line counts only these answering items, in the watcher's order.
  std::vector<std::pair<Item, GVariant*>> live;
  for (const auto& item : registered_items(bus))
    if (GVariant* all = item_properties(bus, item)) live.emplace_back(item, all);
  return live;
}

// The dbusmenu id of the entry with that label, searched depth first.
gint32 find_label(GVariant* layout, const std::string& label) {
  // Checks a node before its children and stops at the first match; returns -1 when no entry has
  // the label.
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  gint32 found = -1;
  if (GVariant* value = g_variant_lookup_value(properties, "label", G_VARIANT_TYPE_STRING)) {
    if (label == g_variant_get_string(value, nullptr)) found = id;
    g_variant_unref(value);
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while (found < 0 && g_variant_iter_next(&iter, "v", &child)) {
    found = find_label(child, label);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

// Status 2 marks a wrong command line, apart from status 1 for a missing item or a failed call.
int usage() {
  std::fprintf(stderr, "usage: tray-host watcher | list [icon.png] | registered | left-click|activate|secondary|context N X Y | choose N LABEL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // The watcher is dispatched before session() because it opens its own connection.
  if (command == "watcher") return run_watcher();

  GDBusConnection* bus = session();
  if (command == "registered") {
    std::string out = "[";
    bool first = true;
    for (const auto& item : registered_items(bus)) {
      out += (first ? "" : ", ") + json_string(item.name + item.path);
      first = false;
    }
    std::printf("%s]\n", out.c_str());
    return 0;
  }
  // Every command after this point works only on the items that answer, so the index given later
  // refers to this list.
  auto items = live_items(bus);
  if (command == "list") {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
      out += (i ? ", " : "") + item_json(bus, items[i].first, items[i].second, argc > 2 ? argv[2] : nullptr);
    std::printf("%s]\n", out.c_str());
    return 0;
  }
  // Every remaining command needs an index and a third argument.
  if (argc < 4) return usage();
  const size_t index = std::stoul(argv[2]);
  if (index >= items.size()) {
    std::fprintf(stderr, "tray-host: no item %zu\n", index);
    return 1;
  }
  const Item& item = items[index].first;
  GVariant* all = items[index].second;

  if (command == "choose") {
    const std::string menu_path = lookup_string(all, "Menu");
    GVariant* layout = menu_layout(bus, item, menu_path);
    // -1 stands both for a missing layout and for a label that was not found.
    const gint32 id = layout ? find_label(layout, argv[3]) : -1;
    if (id < 0) {
      std::fprintf(stderr, "tray-host: no entry %s\n", argv[3]);
      return 1;
    }
    GVariant* reply = call(bus, item.name, menu_path, kMenuInterface, "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    std::printf("{\"chose\": %d}\n", id);
    // The chose line is printed either way, and the exit status says whether the Event call got a
    // reply.
    return reply ? 0 : 1;
  }
  // X and Y are needed only from here on, by left-click, activate, secondary and context.
  if (argc < 5) return usage();
  const gint32 x = std::stoi(argv[3]), y = std::stoi(argv[4]);
  // A left click on an item that is not a menu falls through to Activate, and so does any other
  // unrecognised command name.
  if (command == "left-click" && lookup_bool(all, "ItemIsMenu")) {
    // A host opens the exported menu: it announces it, then reads the layout to draw.
    const std::string menu_path = lookup_string(all, "Menu");
    // The reply to AboutToShow is ignored; only the layout read next decides the output and the
    // status.
    call(bus, item.name, menu_path, kMenuInterface, "AboutToShow", g_variant_new("(i)", 0), nullptr);
    GVariant* layout = menu_layout(bus, item, menu_path);
    std::printf("{\"shown\": %s}\n", layout ? layout_json(layout).c_str() : "null");
    return layout ? 0 : 1;
  }
  const char* method = command == "context" ? "ContextMenu" : command == "secondary" ? "SecondaryActivate" : "Activate";
  GVariant* reply = call(bus, item.name, item.path, kItemInterface, method, g_variant_new("(ii)", x, y), nullptr);
  std::printf("{\"called\": \"%s\"}\n", method);
  return reply ? 0 : 1;
}
