/*
 * Shows tray icons as StatusNotifierItems on the session bus. SniTrays opens a fresh session-bus
 * connection for each icon and names it "org.kde.StatusNotifierItem-<pid>-<n>". SniTrayIcon::start
 * then exports the item object and a dbusmenu at /MenuBar, claims that name, and watches for the
 * watcher so it can register with it. Hosts read the item through get_property, which answers from
 * the stored TrayIconSpec, so each setter updates the spec and emits the New* signal that makes
 * hosts read again. Clicks arrive as method calls that may pop up a GTK menu before a TrayClick is
 * reported, and destroying the icon closes its connection, which drops the name.
 */
#include "sni_tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "dbus_menu.hpp"
#include "gtk_menus.hpp"

namespace weft::platform::linux_gtk {

namespace {

// The watcher's bus name is also its interface name, which is why watcher_appeared passes it as
// the interface of RegisterStatusNotifierItem.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Interface of every emitted signal; it must match the interface in kItemXml, or hosts listening
// to the item would not receive the signals.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Where a host looks for the item under the item's bus name, and where its menu is.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Object path of the exported dbusmenu; the Menu property hands this same path to hosts, so the
// two must stay equal.
constexpr const char* kMenuPath = "/MenuBar";

// Introspection data parsed in start; each property listed here has a branch in get_property, each
// method reaches method_call, and the signals are the ones emit sends.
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

// Builds the a(iiay) list read as IconPixmap: one entry (width, height, ARGB bytes) for an icon of
// positive size, else an empty array. For example, a 16x16 RGBA image of 1024 bytes gives one
// entry (16, 16, 1024 bytes).
GVariant* pixmap_variant(const std::optional<OwnedImage>& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // A missing icon, or one with zero width or height, yields an empty list rather than an entry
  // with no pixels.
  if (icon && icon->width > 0 && icon->height > 0) {
    const auto argb = argb32_network_order(*icon);
    // Element size 1 declares single-byte elements; the resulting floating variant is consumed by
    // the @ay in the next call.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
  }
  return g_variant_builder_end(&builder);
}

// Used for the overlay and attention pixmaps and for the tooltip's icon, none of which this item
// ever sets.
GVariant* empty_pixmaps() { return pixmap_variant(std::nullopt); }

// One icon: a connection of its own to the session bus, on which it owns the name
// "org.kde.StatusNotifierItem-<pid>-<n>" and exports the item and its menu. The watcher and the
// hosts know the item by that name; when the icon goes, the connection closes, the name loses
// its owner and every host takes the icon away. A connection of its own also keeps a failure of
// the icon's bus traffic from touching the program's shared connection, whose loss ends the
// program.
class SniTrayIcon final : public NativeTrayIcon {
 public:
  // Takes over `bus`, which the destructor closes and unrefs; nothing is exported until start()
  // runs.
  SniTrayIcon(GDBusConnection* bus, std::string name, TrayIconSpec spec, TrayCallbacks callbacks)
      : bus_(bus), name_(std::move(name)), spec_(std::move(spec)), callbacks_(std::move(callbacks)) {}

  // Order matters: register the item, export the menu, claim the name, and only then watch for the
  // watcher. A failure returns early, and because the destructor checks each handle it still
  // undoes whatever was set up before the failure.
  weft::Result<void> start() {
    GError* error = nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (!info) return failure(error);
    // Static because the registration keeps a pointer to the vtable; set_property is null because
    // every property is read-only.
    static const GDBusInterfaceVTable vtable = {&SniTrayIcon::method_call, &SniTrayIcon::get_property, nullptr, {}};
    // `this` is the user data of every callback, so the icon must outlive the registration; the
    // destructor unregisters it before anything else goes.
    registration_ = g_dbus_connection_register_object(bus_, kItemPath, info->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(info);
    if (!registration_) return failure(error);

    menu_ = std::make_unique<DbusMenuExport>(bus_, kMenuPath);
    // The menu is exported before the name is claimed, so a host that finds the item can already
    // read /MenuBar.
    if (auto exported = menu_->start(); !exported) return exported;
    menu_->set_menu(spec_.menu);

    // The name before the watcher hears of it, so that the watcher finds its owner.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return failure(error);
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    // Because the request does not queue, any outcome other than primary owner fails start with
    // this message.
    if (outcome != 1 /* primary owner */) return weft::fail("the bus name " + name_ + " is taken");
    // Calls watcher_appeared at once if a watcher is already on the bus, and again each time one
    // appears, so the item registers again with a restarted watcher.
    watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTrayIcon::watcher_appeared, nullptr, this, nullptr);
    return {};
  }

  // Tears down in reverse: stop the watch so no registration call goes out, unregister so no
  // callback reaches this object, drop the menu export, then close the connection.
  ~SniTrayIcon() override {
    if (watch_) g_bus_unwatch_name(watch_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    menu_.reset();
    // Closing gives up the name and the connection's own: the watcher sees the owner leave.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  // The signal carries no arguments; hosts read IconPixmap again when they receive it.
  void set_icon(std::optional<OwnedImage> icon) override {
    spec_.icon = std::move(icon);
    emit("NewIcon", nullptr);
  }
  // No item signal is emitted here; the menu export publishes the change of menu itself.
  void set_menu(std::optional<MenuNode> menu) override {
    spec_.menu = std::move(menu);
    menu_->set_menu(spec_.menu);
  }
  void set_tooltip(std::optional<std::string> tooltip) override {
    spec_.tooltip = std::move(tooltip);
    emit("NewToolTip", nullptr);
  }
  void set_title(std::optional<std::string> title) override {
    spec_.title = std::move(title);
    emit("NewTitle", nullptr);
  }
  // Unlike the other New* signals, NewStatus carries its value: Active when visible, Passive when
  // hidden.
  void set_visible(bool visible) override {
    spec_.visible = visible;
    emit("NewStatus", g_variant_new("(s)", status()));
  }
  // Changes the left-click behaviour and ItemIsMenu, but emits nothing; hosts see the new
  // ItemIsMenu only on their next read.
  void set_menu_on_left_click(bool on_left) override { spec_.menu_on_left_click = on_left; }

 private:
  // Takes ownership of `error` and frees it; a null error becomes "unknown failure".
  static weft::Result<void> failure(GError* error) {
    std::string reason = error ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return weft::fail(reason);
  }

  const char* status() const { return spec_.visible ? "Active" : "Passive"; }
  // True only when left clicks are meant to open the menu and there is a menu to open.
  bool item_is_menu() const { return spec_.menu_on_left_click && spec_.menu.has_value(); }

  // A null destination broadcasts the signal to every listener on the bus rather than to one host.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, parameters, nullptr);
  }

  // The watcher's unique name is the destination; the reply is neither awaited nor checked.
  static void watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar*, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    g_dbus_connection_call(bus, name, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }

  // Every value is built fresh from spec_ on each read, so a setter's change shows on the next
  // read. An unset title or tooltip reads as an empty string, and an unknown name is refused with
  // UnknownProperty.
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
    // The tooltip is (icon name, icon pixmaps, title, text); spec_.tooltip fills the title slot
    // and the other three are empty.
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->spec_.tooltip.value_or("").c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(self->item_is_menu());
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    const std::string name = method;
    // The reply goes out first, so the host's call never waits for the popup or the click
    // callback.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Scroll carries (is) rather than the (ii) read below, and scrolling is not reported.
    if (name == "Scroll") return;
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Activate maps to the left button, ContextMenu to the right, and anything else that reaches
    // here (SecondaryActivate) to the middle.
    MouseButton button = name == "Activate" ? MouseButton::Left : name == "ContextMenu" ? MouseButton::Right : MouseButton::Middle;
    // A host that does not show the exported menu itself asks the icon to show it.
    const bool show_menu = self->spec_.menu && (button == MouseButton::Right || (button == MouseButton::Left && self->spec_.menu_on_left_click));
    // The menu pops up first, then the callback receives the same physical coordinates.
    if (show_menu) self->popup_at(x, y);
    if (self->callbacks_.clicked) self->callbacks_.clicked(TrayClick{button, PhysicalPosition{x, y}});
  }

  // Precondition: spec_.menu holds a value, as method_call checks. Hosts send physical screen
  // coordinates, which are divided by the root window's scale factor: (200, 100) at scale 2 pops
  // up at logical (100, 50).
  void popup_at(gint32 x, gint32 y) {
    GdkWindow* root = gdk_get_default_root_window();
    const int scale = root ? gdk_window_get_scale_factor(root) : 1;
    GtkWidget* menu = build_gtk_menu(*spec_.menu, nullptr, nullptr);
    popup_gtk_menu_at_screen_point(menu, LogicalPosition{double(x) / scale, double(y) / scale});
  }

  // Owned; the destructor closes and unrefs it.
  GDBusConnection* bus_;  // the icon's own
  std::string name_;
  TrayIconSpec spec_;
  TrayCallbacks callbacks_;
  // Object registration id; zero until start registers the item, and the destructor then skips it.
  guint registration_ = 0;
  // Name-watch id; zero until start gets past the name request.
  guint watch_ = 0;
  std::unique_ptr<DbusMenuExport> menu_;
};

// Each icon gets its own connection, opened from the bus address, so closing it affects only that
// icon.
class SniTrays final : public Trays {
 public:
  weft::Result<std::unique_ptr<NativeTrayIcon>> create_tray_icon(TrayIconSpec spec, TrayCallbacks callbacks) override {
    GError* error = nullptr;
    // Looks up the session bus address; if this fails, the connect below is skipped and the error
    // is returned.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Connecting from an address as a message-bus client authenticates and sends Hello, which
    // gives the connection its unique name and lets it own names.
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_free(address);
    if (!bus) {
      std::string reason = error ? error->message : "no session bus";
      if (error) g_error_free(error);
      return weft::fail(reason);
    }
    // The pid and a counter keep names distinct between processes and between icons: the second
    // icon of process 4242 is "org.kde.StatusNotifierItem-4242-2".
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(next_number_++);
    auto icon = std::make_unique<SniTrayIcon>(bus, name, std::move(spec), std::move(callbacks));
    // On failure the icon is destroyed on return, which closes its connection and releases
    // whatever start had set up.
    if (auto started = icon->start(); !started) return std::unexpected(started.error());
    return std::unique_ptr<NativeTrayIcon>(std::move(icon));
  }

 private:
  // Starts at 1, so the first icon's name ends in -1.
  std::atomic<uint64_t> next_number_{1};
};

}  // namespace

// Reorders each 4-byte RGBA pixel to A, R, G, B, which is the ARGB32 value in big-endian byte
// order: RGBA (10, 20, 30, 255) becomes (255, 10, 20, 30). A trailing group of fewer than four
// bytes stays zero.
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
