/*
 * Builds GTK 3 menus from MenuNode trees, for popups and for window menu bars. Each leaf item owns
 * a heap Activation that holds a childless copy of its node and a weak pointer to the target
 * window. Choosing an item runs choose_menu_node, which performs the node's standard action
 * (editing commands on the window's web view, window state changes or the About dialog) and then
 * the node's own callback. A menu bar sits in a vertical box that takes over the window's content.
 * The window's object data remembers the box, bar and accelerator group so that a later call
 * replaces them.
 */
#include "gtk_menus.hpp"

#include <webkit2/webkit2.h>

#include "gtk_window.hpp"

namespace weft::platform::linux_gtk {

namespace {

// Keys of the object data stored on the toplevel window.
constexpr const char* kMenuBoxKey = "weft-menu-box";
constexpr const char* kMenuBarKey = "weft-menu-bar";
constexpr const char* kAccelGroupKey = "weft-menu-accelerators";

// Depth-first search that returns the first web view in child order, or null if there is none.
WebKitWebView* find_webview(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) found = find_webview(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// Gives null when no toplevel is active.
GtkWindow* active_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = toplevels; it && !found; it = it->next)
    if (gtk_window_is_active(GTK_WINDOW(it->data))) found = GTK_WINDOW(it->data);
  g_list_free(toplevels);
  return found;
}

// Expects tightly packed 8-bit RGBA rows with a stride of width * 4. The pixbuf holds its own
// reference to the bytes, so the local reference is dropped here.
GdkPixbuf* pixbuf_of(const OwnedImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Only fields that are not empty are set. Any response, including closing, destroys the dialog.
void show_about(const AboutInfo& about, GtkWindow* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* box = GTK_ABOUT_DIALOG(dialog);
  if (!about.name.empty()) gtk_about_dialog_set_program_name(box, about.name.c_str());
  if (!about.version.empty()) gtk_about_dialog_set_version(box, about.version.c_str());
  if (!about.comments.empty()) gtk_about_dialog_set_comments(box, about.comments.c_str());
  if (!about.copyright.empty()) gtk_about_dialog_set_copyright(box, about.copyright.c_str());
  if (!about.license.empty()) gtk_about_dialog_set_license(box, about.license.c_str());
  if (!about.website.empty()) gtk_about_dialog_set_website(box, about.website.c_str());
  if (!about.website_label.empty()) gtk_about_dialog_set_website_label(box, about.website_label.c_str());
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const auto& author : about.authors) authors.push_back(author.c_str());
    // GTK expects a null-terminated array of names.
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(box, authors.data());
  }
  if (!about.credits.empty()) {
    const char* credits[] = {about.credits.c_str(), nullptr};
    gtk_about_dialog_add_credit_section(box, "Credits", credits);
  }
  if (about.icon) {
    GdkPixbuf* logo = pixbuf_of(*about.icon);
    gtk_about_dialog_set_logo(box, logo);
    g_object_unref(logo);
  }
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// About needs no window and shows a default AboutInfo when the node carries none. Every other
// action needs a window. Editing commands go to the first web view inside the window and do
// nothing if there is none.
void run_standard_action(const MenuNode& node, GtkWindow* window) {
  if (node.action == StandardAction::About) {
    show_about(node.about.value_or(AboutInfo{}), window);
    return;
  }
  if (!window) return;
  auto edit = [&](const char* command) {
    if (WebKitWebView* view = find_webview(GTK_WIDGET(window))) webkit_web_view_execute_editing_command(view, command);
  };
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A window that has no GdkWindow yet reads as an empty state, so Maximize maximizes and
  // Fullscreen goes fullscreen.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  switch (node.action) {
    case StandardAction::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case StandardAction::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case StandardAction::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case StandardAction::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case StandardAction::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case StandardAction::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case StandardAction::Minimize: gtk_window_iconify(window); break;
    case StandardAction::Maximize:
      if (state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      break;
    case StandardAction::Fullscreen:
      if (state & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(window);
      else gtk_window_fullscreen(window);
      break;
    case StandardAction::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
    case StandardAction::CloseWindow: gtk_window_close(window); break;
    default: break;
  }
}

// What a GTK item runs when chosen: the node (its action and its closure) and the window that
// standard actions act on, watched so that a closed window is not touched.
struct Activation {
  // Children are cleared so that each item copies only its own node, not the whole subtree below
  // it.
  MenuNode node;  // without children
  // Registered as a GObject weak pointer, so it becomes null when the window is finalized.
  // choose_menu_node then falls back to the active window.
  GtkWindow* target = nullptr;

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* self = static_cast<Activation*>(data);
    choose_menu_node(self->node, self->target);
  }
  // The destroy notify of the "activate" connection. It removes the weak pointer before deleting,
  // so GObject never writes into the freed Activation.
  static void release(gpointer data, GClosure*) {
    auto* self = static_cast<Activation*>(data);
    if (self->target) g_object_remove_weak_pointer(G_OBJECT(self->target), reinterpret_cast<gpointer*>(&self->target));
    delete self;
  }
};

// Alt maps to GDK_MOD1_MASK.
GdkModifierType modifiers_of(const MenuAccelerator& accelerator) {
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  return GdkModifierType(mods);
}

// `target` is the window that standard actions act on. With a null `accelerators`, as for popups,
// a shortcut is only shown in the label and is not bound.
GtkWidget* build_item(const MenuNode& node, GtkWindow* target, GtkAccelGroup* accelerators) {
  if (node.role == MenuNodeRole::Separator) return gtk_separator_menu_item_new();

  GtkWidget* item = node.role == MenuNodeRole::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_label(node.label).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  // An icon is shown only when it has a positive size. It is scaled to the theme's menu icon size,
  // with 16 as the starting value.
  if (node.icon && node.icon->width > 0 && node.icon->height > 0) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GdkPixbuf* pixbuf = pixbuf_of(*node.icon);
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR);
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled), FALSE, FALSE, 0);
    g_object_unref(scaled);
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  gtk_widget_set_sensitive(item, node.enabled);

  if (node.accelerator) {
    // A key name GDK does not know gives GDK_KEY_VoidSymbol, which is not bound as an accelerator.
    const guint key = gdk_keyval_from_name(node.accelerator->key.c_str());
    const GdkModifierType mods = modifiers_of(*node.accelerator);
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    if (accelerators && key != GDK_KEY_VoidSymbol)
      gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GtkAccelFlags(0));
  }

  // A submenu item gets no Activation. Its children are built recursively with the same target and
  // group.
  if (node.role == MenuNodeRole::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_gtk_menu(node, target, accelerators));
    return item;
  }

  auto* activation = new Activation{};
  activation->node = node;
  activation->node.children.clear();
  activation->target = target;
  // The weak pointer is the Activation's own field, so that field is what GObject clears.
  if (target) g_object_add_weak_pointer(G_OBJECT(target), reinterpret_cast<gpointer*>(&activation->target));
  // Set before the handler is connected: setting the state emits "activate".
  if (node.role == MenuNodeRole::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
  g_signal_connect_data(item, "activate", G_CALLBACK(Activation::on_activate), activation, Activation::release,
                        GConnectFlags(0));
  return item;
}

// Releases the reference that popup_over took with ref_sink: destroy, then unref.
void destroy_later(GtkWidget* menu) {
  // After the chosen item's activation, which GTK runs once the menu has closed.
  g_idle_add(
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      menu);
}

// ref_sink takes the floating menu, so it stays alive until destroy_later.
void popup_over(GtkWidget* menu, GdkWindow* anchor, std::optional<LogicalPosition> at) {
  g_object_ref_sink(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) { destroy_later(GTK_WIDGET(shell)); }),
                   nullptr);
  gtk_widget_show_all(menu);
  // A null anchor becomes the root window, so `at` is read in screen coordinates.
  if (!anchor) anchor = gdk_get_default_root_window();
  if (!at) {
    // Without an event to start from, GTK finds no pointer for a popup at the pointer: take the
    // pointer's place over the anchor and open there.
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(anchor)));
    double x = 0, y = 0;
    if (pointer) gdk_window_get_device_position_double(anchor, pointer, &x, &y, nullptr);
    at = LogicalPosition{x, y};
  }
  // A 1x1 rectangle at the point, with the menu's top-left corner at the rectangle's top-left. For
  // example, at {120.7, 40.2} the rectangle is (120, 40, 1, 1), since the coordinates are
  // truncated.
  GdkRectangle rect{static_cast<int>(at->x), static_cast<int>(at->y), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

class GtkMenus final : public Menus {
 public:
  // A popup gets no accelerator group, and its standard actions target this window.
  void popup(NativeWindow& window, const MenuNode& menu, std::optional<LogicalPosition> at) override {
    auto* gtk = dynamic_cast<GtkNativeWindow*>(&window);
    if (!gtk || !gtk->widget()) return;
    GtkWidget* widget = build_gtk_menu(menu, gtk->widget(), nullptr);
    // Attaching ties the menu to the window's widget.
    gtk_menu_attach_to_widget(GTK_MENU(widget), GTK_WIDGET(gtk->widget()), nullptr);
    popup_over(widget, gtk_widget_get_window(GTK_WIDGET(gtk->widget())), at);
  }

  void set_menu_bar(NativeWindow& window, const MenuNode* menu) override {
    auto* gtk = dynamic_cast<GtkNativeWindow*>(&window);
    if (!gtk || !gtk->widget()) return;
    GtkWindow* top = gtk->widget();
    // The earlier bar is destroyed. Clearing the group's key releases the reference held under it,
    // because the key was set with g_object_unref as its destroy notify.
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), kMenuBarKey))) {
      gtk_widget_destroy(old);
      g_object_set_data(G_OBJECT(top), kMenuBarKey, nullptr);
    }
    if (auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(top), kAccelGroupKey))) {
      gtk_window_remove_accel_group(top, group);
      g_object_set_data(G_OBJECT(top), kAccelGroupKey, nullptr);
    }
    // A null menu only removes the bar. The box stays in place.
    if (!menu) return;

    GtkWidget* box = menu_box(top);
    GtkAccelGroup* group = gtk_accel_group_new();
    gtk_window_add_accel_group(top, group);
    // The window data holds this function's reference to the group, and the window holds its own.
    g_object_set_data_full(G_OBJECT(top), kAccelGroupKey, group, g_object_unref);

    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& child : menu->children)
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(child, top, group));
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    // The content is packed at the end of the box, so moving the bar to position 0 puts it above
    // the content.
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(G_OBJECT(top), kMenuBarKey, bar);
  }

 private:
  // The window's content moved into a vertical box, so that a menu bar can stand above it.
  static GtkWidget* menu_box(GtkWindow* top) {
    // The box is created once per window and reused on every later call.
    if (auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), kMenuBoxKey))) return box;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(top));
    if (content) {
      // The extra reference keeps the content alive while it is out of the window.
      g_object_ref(content);
      gtk_container_remove(GTK_CONTAINER(top), content);
      gtk_box_pack_end(GTK_BOX(box), content, TRUE, TRUE, 0);
      g_object_unref(content);
    }
    gtk_container_add(GTK_CONTAINER(top), box);
    gtk_widget_show(box);
    g_object_set_data(G_OBJECT(top), kMenuBoxKey, box);
    return box;
  }
};

}  // namespace

// Converts &-style mnemonics to GTK's underscore form. A literal '_' is doubled, "&&" gives a
// literal '&', '&' before any other character gives '_', and a trailing '&' is kept as it is. For
// example, "Save && &Quit_1" gives "Save & _Quit__1".
std::string mnemonic_label(const std::string& label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < label.size()) {
        out += '_';
      } else {
        out += '&';
      }
    } else {
      out += c;
    }
  }
  return out;
}

// A disabled node does nothing. Otherwise the standard action runs first and then the node's
// callback, and both may run.
void choose_menu_node(const MenuNode& node, GtkWindow* target) {
  if (!node.enabled) return;
  // A null target falls back to the active toplevel, which may also be null. In that case
  // run_standard_action handles only About.
  GtkWindow* window = target ? target : active_window();
  if (node.action != StandardAction::None) run_standard_action(node, window);
  if (node.activated) node.activated();
}

// Returns a new floating menu that the caller takes over.
GtkWidget* build_gtk_menu(const MenuNode& menu, GtkWindow* target, GtkAccelGroup* accelerators) {
  GtkWidget* widget = gtk_menu_new();
  if (accelerators) gtk_menu_set_accel_group(GTK_MENU(widget), accelerators);
  for (const auto& child : menu.children)
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), build_item(child, target, accelerators));
  return widget;
}

// Positions against the root window, so `at` is a screen point. Without one, the menu opens at the
// pointer.
void popup_gtk_menu_at_screen_point(GtkWidget* menu, std::optional<LogicalPosition> at) {
  popup_over(menu, gdk_get_default_root_window(), at);
}

std::shared_ptr<Menus> make_gtk_menus() { return std::make_shared<GtkMenus>(); }

}  // namespace weft::platform::linux_gtk
