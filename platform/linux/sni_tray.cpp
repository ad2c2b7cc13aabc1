#include "sni_tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>

#include <atomic>
#include <string>

#include "gtk_menus.hpp"

namespace weft::platform::linux_gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GVariant* pixmap_variant(const std::optional<OwnedImage>& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (icon && icon->width > 0 && icon->height > 0) {
    const auto argb = argb32_network_order(*icon);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* empty_pixmaps() { return pixmap_variant(std::nullopt); }

std::vector<uint8_t> png_of(const OwnedImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<uint8_t> png;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) png.assign(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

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

struct ItemChoice {
  MenuNode node;  // without children
  static void on_activated(DbusmenuMenuitem*, guint, gpointer data) {
    // The tray menu's standard actions act on the window the user works in.
    choose_menu_node(static_cast<ItemChoice*>(data)->node, nullptr);
  }
  static void release(gpointer data, GClosure*) { delete static_cast<ItemChoice*>(data); }
};

DbusmenuMenuitem* dbusmenu_item(const MenuNode& node) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  if (node.role == MenuNodeRole::Separator) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    return item;
  }
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, mnemonic_label(node.label).c_str());
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, node.enabled);
  if (node.role == MenuNodeRole::Check) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       node.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                    : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  if (node.accelerator)
    dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT, shortcut_variant(*node.accelerator));
  if (node.icon && node.icon->width > 0 && node.icon->height > 0) {
    const auto png = png_of(*node.icon);
    if (!png.empty()) dbusmenu_menuitem_property_set_byte_array(item, DBUSMENU_MENUITEM_PROP_ICON_DATA, png.data(), png.size());
  }
  if (node.role == MenuNodeRole::Submenu) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (const auto& child : node.children) {
      DbusmenuMenuitem* made = dbusmenu_item(child);
      dbusmenu_menuitem_child_append(item, made);
      g_object_unref(made);
    }
    return item;
  }
  auto* choice = new ItemChoice{node};
  choice->node.children.clear();
  g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(ItemChoice::on_activated), choice,
                        ItemChoice::release, GConnectFlags(0));
  return item;
}

DbusmenuMenuitem* dbusmenu_root(const std::optional<MenuNode>& menu) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  if (menu) {
    for (const auto& child : menu->children) {
      DbusmenuMenuitem* made = dbusmenu_item(child);
      dbusmenu_menuitem_child_append(root, made);
      g_object_unref(made);
    }
  }
  return root;
}

class SniTrayIcon final : public NativeTrayIcon {
 public:
  SniTrayIcon(GDBusConnection* bus, uint64_t number, TrayIconSpec spec, TrayCallbacks callbacks)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        path_("/org/weft/tray/" + std::to_string(number)),
        menu_path_(path_ + "/menu"),
        spec_(std::move(spec)),
        callbacks_(std::move(callbacks)) {}

  weft::Result<void> start() {
    GError* error = nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (!info) return failure(error);
    static const GDBusInterfaceVTable vtable = {&SniTrayIcon::method_call, &SniTrayIcon::get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), info->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(info);
    if (!registration_) return failure(error);

    server_ = dbusmenu_server_new(menu_path_.c_str());
    refresh_menu();
    watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTrayIcon::watcher_appeared, nullptr, this, nullptr);
    return {};
  }

  ~SniTrayIcon() override {
    if (watch_) g_bus_unwatch_name(watch_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    if (server_) g_object_unref(server_);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  void set_icon(std::optional<OwnedImage> icon) override {
    spec_.icon = std::move(icon);
    emit("NewIcon", nullptr);
  }
  void set_menu(std::optional<MenuNode> menu) override {
    spec_.menu = std::move(menu);
    refresh_menu();
  }
  void set_tooltip(std::optional<std::string> tooltip) override {
    spec_.tooltip = std::move(tooltip);
    emit("NewToolTip", nullptr);
  }
  void set_title(std::optional<std::string> title) override {
    spec_.title = std::move(title);
    emit("NewTitle", nullptr);
  }
  void set_visible(bool visible) override {
    spec_.visible = visible;
    emit("NewStatus", g_variant_new("(s)", status()));
  }
  void set_menu_on_left_click(bool on_left) override { spec_.menu_on_left_click = on_left; }

 private:
  static weft::Result<void> failure(GError* error) {
    std::string reason = error ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return weft::fail(reason);
  }

  const char* status() const { return spec_.visible ? "Active" : "Passive"; }
  bool item_is_menu() const { return spec_.menu_on_left_click && spec_.menu.has_value(); }

  void refresh_menu() {
    DbusmenuMenuitem* root = dbusmenu_root(spec_.menu);
    dbusmenu_server_set_root(server_, root);
    g_object_unref(root);
  }

  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kItemInterface, signal, parameters, nullptr);
  }

  static void watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar*, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    g_dbus_connection_call(bus, name, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }

  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                GError** error, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->spec_.id.c_str());
    if (name == "Title") return g_variant_new_string(self->spec_.title.value_or("").c_str());
    if (name == "Status") return g_variant_new_string(self->status());
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmap_variant(self->spec_.icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
      return g_variant_new_string("");
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->spec_.tooltip.value_or("").c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(self->item_is_menu());
    if (name == "Menu") return g_variant_new_object_path(self->menu_path_.c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    const std::string name = method;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Scroll") return;
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    MouseButton button = name == "Activate" ? MouseButton::Left : name == "ContextMenu" ? MouseButton::Right : MouseButton::Middle;
    // A host that does not show the exported menu itself asks the icon to show it.
    const bool show_menu = self->spec_.menu && (button == MouseButton::Right || (button == MouseButton::Left && self->spec_.menu_on_left_click));
    if (show_menu) self->popup_at(x, y);
    if (self->callbacks_.clicked) self->callbacks_.clicked(TrayClick{button, PhysicalPosition{x, y}});
  }

  void popup_at(gint32 x, gint32 y) {
    GdkWindow* root = gdk_get_default_root_window();
    const int scale = root ? gdk_window_get_scale_factor(root) : 1;
    GtkWidget* menu = build_gtk_menu(*spec_.menu, nullptr, nullptr);
    popup_gtk_menu_at_screen_point(menu, LogicalPosition{double(x) / scale, double(y) / scale});
  }

  GDBusConnection* bus_;
  std::string path_;
  std::string menu_path_;
  TrayIconSpec spec_;
  TrayCallbacks callbacks_;
  guint registration_ = 0;
  guint watch_ = 0;
  DbusmenuServer* server_ = nullptr;
};

class SniTrays final : public Trays {
 public:
  weft::Result<std::unique_ptr<NativeTrayIcon>> create_tray_icon(TrayIconSpec spec, TrayCallbacks callbacks) override {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      std::string reason = error ? error->message : "no session bus";
      if (error) g_error_free(error);
      return weft::fail(reason);
    }
    auto icon = std::make_unique<SniTrayIcon>(bus, next_number_++, std::move(spec), std::move(callbacks));
    g_object_unref(bus);
    if (auto started = icon->start(); !started) return std::unexpected(started.error());
    return std::unique_ptr<NativeTrayIcon>(std::move(icon));
  }

 private:
  std::atomic<uint64_t> next_number_{1};
};

}  // namespace

std::vector<uint8_t> argb32_network_order(const OwnedImage& image) {
  std::vector<uint8_t> argb(image.rgba.size());
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i + 0] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i + 0];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

std::shared_ptr<Trays> make_sni_trays() { return std::make_shared<SniTrays>(); }

}  // namespace weft::platform::linux_gtk
