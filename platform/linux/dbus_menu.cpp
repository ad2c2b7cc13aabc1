/*
 * Publishes a menu model on a D-Bus connection under the dbusmenu interface, so that a tray host
 * can draw the menu and report clicks on it. set_menu flattens the menu tree breadth-first into
 * entries_, giving the entries consecutive ids, raising revision_ and, once registered, emitting
 * LayoutUpdated. start registers the object with a vtable whose method_call and get_property
 * answer the host from entries_. entry maps an id back to its entry by arithmetic, layout and
 * properties build the GVariant replies, and clicked defers the chosen node's action to an idle
 * callback. The constructor publishes an empty menu, so entries_ holds the root before start is
 * called.
 */
#include "dbus_menu.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

#include "gtk_menus.hpp"

namespace weft::platform::linux_gtk {

namespace {

// The interface name used when emitting signals; it matches the interface declared in kMenuXml,
// which start registers.
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Introspection data: start registers its first interface, so the methods and properties declared
// here are the ones method_call and get_property must answer.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Menu icons are drawn at menu size; a larger picture would only make every layout heavier.
constexpr int kMenuIconSize = 16;

// Copies every field but the children: an entry links to its children by index into entries_, so
// keeping subtrees would copy each node once for every ancestor.
MenuNode without_children(const MenuNode& node) {
  MenuNode copy;
  copy.role = node.role;
  copy.label = node.label;
  copy.enabled = node.enabled;
  copy.checked = node.checked;
  copy.accelerator = node.accelerator;
  copy.icon = node.icon;
  copy.action = node.action;
  copy.about = node.about;
  copy.activated = node.activated;
  return copy;
}

// One key combination, modifiers first and the key last: control and shift with key "S" give
// [["Control","Shift","S"]].
GVariant* shortcut_variant(const MenuAccelerator& accelerator) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  if (accelerator.control) g_variant_builder_add(&keys, "s", "Control");
  if (accelerator.alt) g_variant_builder_add(&keys, "s", "Alt");
  if (accelerator.shift) g_variant_builder_add(&keys, "s", "Shift");
  if (accelerator.super) g_variant_builder_add(&keys, "s", "Super");
  g_variant_builder_add(&keys, "s", accelerator.key.c_str());
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&list, g_variant_builder_end(&keys));
  return g_variant_builder_end(&list);
}

// The icon as a PNG file of menu size.
GVariant* icon_variant(const OwnedImage& image) {
  // The pixels are read as 8-bit RGBA rows of width*4 bytes with no padding between rows.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  // Scaled to 16x16 whatever the picture's aspect ratio.
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, kMenuIconSize, kMenuIconSize, GDK_INTERP_BILINEAR);
  g_object_unref(pixbuf);
  gchar* buffer = nullptr;
  gsize size = 0;
  GVariant* png = nullptr;
  // If scaling or encoding fails, png stays null and properties' add drops it, so the entry is
  // shown without an icon; the fixed array copies the bytes, so the buffer is freed in either
  // case.
  if (scaled && gdk_pixbuf_save_to_buffer(scaled, &buffer, &size, "png", nullptr, nullptr))
    png = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, buffer, size, 1);
  g_free(buffer);
  if (scaled) g_object_unref(scaled);
  return png;
}

// "&s" borrows each string from the variant, so each one is copied before the caller unrefs the
// list.
std::vector<std::string> strings_of(GVariant* list) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

// The InvalidArgs reply that method_call sends for any id that entry does not find.
void invalid_id(GDBusMethodInvocation* invocation, int32_t id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", id);
}

}  // namespace

// Holds its own reference on the connection, which the destructor drops. set_menu with no menu
// leaves only the root (id 0), and since registration_ is still unset, no signal is sent.
DbusMenuExport::DbusMenuExport(GDBusConnection* connection, std::string path)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), path_(std::move(path)) {
  set_menu(std::nullopt);
}

DbusMenuExport::~DbusMenuExport() {
  // Unregisters before releasing the connection, so no method call can reach this object once it
  // is gone.
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  g_object_unref(connection_);
}

// Passes `this` as the callbacks' user data, which is why the destructor must end the
// registration.
weft::Result<void> DbusMenuExport::start() {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kMenuXml, &error);
  if (info) {
    // Static, because GDBus keeps using the vtable pointer for as long as the object stays
    // registered.
    static const GDBusInterfaceVTable vtable = {&DbusMenuExport::method_call, &DbusMenuExport::get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, path_.c_str(), info->interfaces[0], &vtable, this,
                                                      nullptr, &error);
    g_dbus_node_info_unref(info);
  }
  if (registration_) return {};
  // A fixed text stands in when no GError was set.
  std::string reason = error ? error->message : "the menu could not be exported";
  if (error) g_error_free(error);
  return weft::fail(reason);
}

void DbusMenuExport::set_menu(const std::optional<MenuNode>& menu) {
  // Flattened level by level, without recursion: the ids of one layout follow each other.
  std::vector<Entry> entries;
  Entry root;
  root.node.role = MenuNodeRole::Submenu;
  entries.push_back(std::move(root));
  // Used as a queue, walked by index: a child is queued after its parent has an index, so the
  // parent's index is always known when the child is placed.
  std::vector<std::pair<const MenuNode*, size_t>> pending;  // a node and the index of its menu
  if (menu)
    for (const auto& child : menu->children) pending.emplace_back(&child, 0);
  // Half the id range is far more than any layout takes: ids start again before they could run out.
  if (next_id_ > INT32_MAX / 2) next_id_ = 1;
  for (size_t next = 0; next < pending.size(); ++next) {
    const auto [node, parent] = pending[next];
    const size_t index = entries.size();
    // For a menu with children A and B, where A has the child C: A gets id n, B gets n+1 and C
    // gets n+2, at indices 1, 2 and 3; the root's children are [1,2] and A's are [3].
    entries.push_back(Entry{next_id_++, without_children(*node), {}});
    entries[parent].children.push_back(index);
    for (const auto& child : node->children) pending.emplace_back(&child, index);
  }
  entries_ = std::move(entries);
  // The revision goes into LayoutUpdated and every GetLayout reply; parent 0 tells the host that
  // the whole tree changed.
  ++revision_;
  if (registration_)
    g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kMenuInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
}

const DbusMenuExport::Entry* DbusMenuExport::entry(int32_t id) const {
  if (id == 0) return &entries_.front();
  // With only the root present, no other id is valid.
  if (entries_.size() < 2) return nullptr;
  // Ids of one layout are consecutive from the first entry's on.
  const int64_t index = int64_t(id) - entries_[1].id + 1;
  if (index < 1 || index >= int64_t(entries_.size()) || entries_[size_t(index)].id != id) return nullptr;
  return &entries_[size_t(index)];
}

// An empty names list asks for every property. A value that was not asked for is still floating,
// so it is sunk and unreffed to free it.
GVariant* DbusMenuExport::properties(const Entry& entry, const std::vector<std::string>& names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* name, GVariant* value) {
    if (!value) return;
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end())
      g_variant_builder_add(&builder, "{sv}", name, value);
    else
      g_variant_unref(g_variant_ref_sink(value));
  };
  const MenuNode& node = entry.node;
  // The root only announces that it has a submenu.
  if (entry.id == 0) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  // A separator carries its type and nothing else.
  if (node.role == MenuNodeRole::Separator) {
    add("type", g_variant_new_string("separator"));
    return g_variant_builder_end(&builder);
  }
  add("label", g_variant_new_string(mnemonic_label(node.label).c_str()));
  // Only a disabled entry carries "enabled"; an enabled one leaves it out.
  if (!node.enabled) add("enabled", g_variant_new_boolean(FALSE));
  if (node.role == MenuNodeRole::Check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(node.checked ? 1 : 0));
  }
  if (node.accelerator) add("shortcut", shortcut_variant(*node.accelerator));
  // Encoding the icon is costly, so the name filter runs before encoding instead of being left to
  // add.
  if (node.icon && node.icon->width > 0 && node.icon->height > 0 &&
      (names.empty() || std::find(names.begin(), names.end(), "icon-data") != names.end()))
    add("icon-data", icon_variant(*node.icon));
  if (node.role == MenuNodeRole::Submenu) add("children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&builder);
}

GVariant* DbusMenuExport::layout(const Entry& entry, int32_t depth, const std::vector<std::string>& names) const {
  // The menus below reach no deeper than the menu model allows.
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A negative depth means no limit and stays negative; a positive depth counts down, and 0 gives
  // an empty child list. From the root, depth 1 returns the top-level entries with empty child
  // lists.
  if (depth != 0)
    for (size_t index : entry.children)
      g_variant_builder_add(&children, "v", layout(entries_[index], depth < 0 ? depth : depth - 1, names));
  return g_variant_new("(i@a{sv}@av)", entry.id, properties(entry, names), g_variant_builder_end(&children));
}

void DbusMenuExport::clicked(const Entry& entry) {
  // A disabled entry, a separator or a submenu's own row is not a choice.
  if (!entry.node.enabled || entry.id == 0 || entry.node.role == MenuNodeRole::Separator ||
      entry.node.role == MenuNodeRole::Submenu)
    return;
  // After the host has had its answer, and apart from this export, which the choice may end (the
  // Quit entry ends the program and with it every tray icon).
  auto* node = new MenuNode(without_children(entry.node));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // The tray menu's standard actions act on the window the user works in.
        choose_menu_node(*static_cast<MenuNode*>(data), nullptr);
        return G_SOURCE_REMOVE;
      },
      node, [](gpointer data) { delete static_cast<MenuNode*>(data); });
}

void DbusMenuExport::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<DbusMenuExport*>(data);
  const std::string name = method;
  if (name == "GetLayout") {
    gint32 parent = 0, depth = -1;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    const auto wanted = strings_of(names);
    g_variant_unref(names);
    const Entry* found = self->entry(parent);
    // An unknown parent id gets an error and no layout.
    if (!found) return invalid_id(invocation, parent);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(*found, depth, wanted)));
  } else if (name == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    const auto wanted = strings_of(names);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    // Ids that entry cannot resolve are left out of the reply without any error.
    while (g_variant_iter_next(&iter, "i", &id))
      if (const Entry* found = self->entry(id))
        g_variant_builder_add(&builder, "(i@a{sv})", id, self->properties(*found, wanted));
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    const Entry* found = self->entry(id);
    if (!found) return invalid_id(invocation, id);
    // Asks properties for this one name, then looks it up. A property the entry omits, such as
    // "enabled" on an enabled entry, gets an error reply.
    GVariant* all = self->properties(*found, {property});
    GVariant* value = g_variant_lookup_value(all, property, nullptr);
    g_variant_unref(g_variant_ref_sink(all));
    if (!value)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "no property %s", property);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    const std::string kind = event;
    const Entry* found = self->entry(id);
    if (!found) return invalid_id(invocation, id);
    // The reply is sent before the click is handled.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (kind == "clicked") self->clicked(*found);
  } else if (name == "EventGroup") {
    GVariant* events = nullptr;
    g_variant_get(parameters, "(@a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<const Entry*> chosen;
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    gint32 id = 0;
    const gchar* event = nullptr;
    // Unknown ids go into idErrors; events other than "clicked" are ignored. Clicks are acted on
    // only after the reply has been sent.
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, nullptr, nullptr)) {
      const Entry* found = self->entry(id);
      if (!found) g_variant_builder_add(&errors, "i", id);
      else if (std::string(event) == "clicked") chosen.push_back(found);
    }
    g_variant_unref(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (const Entry* found : chosen) self->clicked(*found);
  } else if (name == "AboutToShow") {
    // The layout is always complete already, so no update is ever needed.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id))
      if (!self->entry(id)) g_variant_builder_add(&errors, "i", id);
    g_variant_unref(ids);
    // updatesNeeded is always empty; only ids that entry cannot resolve are reported, as errors.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                    g_variant_builder_end(&errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
  }
}

GVariant* DbusMenuExport::get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                       GError** error, gpointer) {
  const std::string name = property;
  // Fixed answers: version 3 of the protocol, left-to-right text, normal status and no icon theme
  // paths.
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace weft::platform::linux_gtk
