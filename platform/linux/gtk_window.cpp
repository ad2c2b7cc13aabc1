#include "gtk_window.hpp"

#include <cmath>

namespace weft::platform::linux_gtk {

namespace {
std::atomic<uint64_t> g_next_window_id{1};

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
  // GdkPixbuf keeps a reference to the bytes: copy them so the pixbuf owns its pixels.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}
}  // namespace

GtkNativeWindow::GtkNativeWindow(const WindowAttributes& a, WindowCallbacks callbacks)
    : id_(g_next_window_id++), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      callbacks_(std::move(callbacks)), title_(a.title) {
  gtk_window_set_title(window_, a.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(a.inner_size.width)),
                              static_cast<int>(std::lround(a.inner_size.height)));
  if (!a.resizable) {
    // A fixed-size window: GTK sizes non-resizable windows to their content, so pin the request.
    gtk_widget_set_size_request(GTK_WIDGET(window_), static_cast<int>(std::lround(a.inner_size.width)),
                                static_cast<int>(std::lround(a.inner_size.height)));
  }
  gtk_window_set_resizable(window_, a.resizable);
  if (a.min_inner_size || a.max_inner_size) {
    GdkGeometry geometry{};
    int hints = 0;
    if (a.min_inner_size) {
      geometry.min_width = static_cast<int>(std::lround(a.min_inner_size->width));
      geometry.min_height = static_cast<int>(std::lround(a.min_inner_size->height));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (a.max_inner_size) {
      geometry.max_width = static_cast<int>(std::lround(a.max_inner_size->width));
      geometry.max_height = static_cast<int>(std::lround(a.max_inner_size->height));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_decorated(window_, a.decorations);
  gtk_window_set_deletable(window_, a.closable);
  gtk_window_set_keep_above(window_, a.always_on_top);
  gtk_window_set_keep_below(window_, a.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, a.skip_taskbar);
  gtk_window_set_accept_focus(window_, a.focus);
  if (a.visible_on_all_workspaces) gtk_window_stick(window_);
  if (a.maximized) gtk_window_maximize(window_);
  if (a.fullscreen) gtk_window_fullscreen(window_);
  if (a.position) {
    gtk_window_move(window_, static_cast<int>(std::lround(a.position->x)), static_cast<int>(std::lround(a.position->y)));
  }
  if (a.icon) set_icon(*a.icon);

  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkNativeWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkNativeWindow::on_destroy), this);
  if (a.visible) show();
}

GtkNativeWindow::~GtkNativeWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
  }
}

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  const bool allow = !self->callbacks_.close_requested || self->callbacks_.close_requested();
  return allow ? FALSE : TRUE;  // TRUE stops the default handler, which would destroy the window
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  self->window_ = nullptr;
  if (self->callbacks_.destroyed) self->callbacks_.destroyed();
}

void GtkNativeWindow::set_title(const std::string& title) {
  title_ = title;
  if (window_) gtk_window_set_title(window_, title.c_str());
}

std::string GtkNativeWindow::title() const { return title_; }

void GtkNativeWindow::show() {
  if (window_) gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkNativeWindow::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

bool GtkNativeWindow::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

void GtkNativeWindow::focus() {
  if (window_) gtk_window_present(window_);
}

void GtkNativeWindow::set_icon(const RgbaImage& icon) {
  if (!window_ || icon.rgba.size() < static_cast<size_t>(icon.width) * icon.height * 4) return;
  GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
}

double GtkNativeWindow::scale_factor() const {
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

PhysicalSize GtkNativeWindow::inner_size() const {
  if (!window_) return {};
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const double s = scale_factor();
  return {static_cast<uint32_t>(std::lround(width * s)), static_cast<uint32_t>(std::lround(height * s))};
}

PhysicalPosition GtkNativeWindow::outer_position() const {
  if (!window_) return {};
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  const double s = scale_factor();
  return {static_cast<int32_t>(std::lround(x * s)), static_cast<int32_t>(std::lround(y * s))};
}

void GtkNativeWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));  // on_destroy clears window_ and reports
}

}  // namespace weft::platform::linux_gtk
