/*
 * Wraps a GTK 3 toplevel window whose only child is a GtkOverlay, and converts between the
 * caller's physical pixels and GTK's logical pixels using the widget's integer scale factor. The
 * constructor applies the attributes, then connects GTK signals whose static handlers cast the
 * user-data pointer back to the object and turn window events into WindowCallbacks, reporting only
 * changes against last_size_, last_position_, focused_ and last_scale_. What the window manager
 * must see (size hints, allowed functions, cursor, input shape) is rebuilt from member flags by
 * the apply_ helpers; they do nothing until the GdkWindow exists and are run again from
 * on_realize. While hidden, the window keeps its position and frame widths in kept_position_ and
 * kept_frame_ so geometry queries still answer. Once on_destroy clears window_, commands return
 * early and queries fall back to cached values.
 */
#include "gtk_window.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <tuple>
#include <utility>
#include <cstdio>

#include "gdk_monitors.hpp"
#include "x_errors.hpp"

namespace weft::platform::linux_gtk {

namespace {
// Atomic, so two windows never get the same id even if built concurrently; the first window gets
// 1.
std::atomic<uint64_t> g_next_window_id{1};

// Without a limit GDK needs some number in a maximum hint whose other side is limited.
constexpr int kNoLimit = 1 << 20;
// Used both to read the preference in theme() and to set or reset it in set_theme().
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// The CSS cursor name GDK knows for each shape.
const char* cursor_name(CursorIcon icon) {
  // Default and Arrow share one name; a value outside the listed enumerators leaves the switch and
  // gets "default" below.
  switch (icon) {
    case CursorIcon::Default: case CursorIcon::Arrow: return "default";
    case CursorIcon::Crosshair: return "crosshair";
    case CursorIcon::Hand: return "pointer";
    case CursorIcon::Move: return "move";
    case CursorIcon::Text: return "text";
    case CursorIcon::Wait: return "wait";
    case CursorIcon::Help: return "help";
    case CursorIcon::Progress: return "progress";
    case CursorIcon::NotAllowed: return "not-allowed";
    case CursorIcon::ContextMenu: return "context-menu";
    case CursorIcon::Cell: return "cell";
    case CursorIcon::VerticalText: return "vertical-text";
    case CursorIcon::Alias: return "alias";
    case CursorIcon::Copy: return "copy";
    case CursorIcon::NoDrop: return "no-drop";
    case CursorIcon::Grab: return "grab";
    case CursorIcon::Grabbing: return "grabbing";
    case CursorIcon::AllScroll: return "all-scroll";
    case CursorIcon::ZoomIn: return "zoom-in";
    case CursorIcon::ZoomOut: return "zoom-out";
    case CursorIcon::EResize: return "e-resize";
    case CursorIcon::NResize: return "n-resize";
    case CursorIcon::NeResize: return "ne-resize";
    case CursorIcon::NwResize: return "nw-resize";
    case CursorIcon::SResize: return "s-resize";
    case CursorIcon::SeResize: return "se-resize";
    case CursorIcon::SwResize: return "sw-resize";
    case CursorIcon::WResize: return "w-resize";
    case CursorIcon::EwResize: return "ew-resize";
    case CursorIcon::NsResize: return "ns-resize";
    case CursorIcon::NeswResize: return "nesw-resize";
    case CursorIcon::NwseResize: return "nwse-resize";
    case CursorIcon::ColResize: return "col-resize";
    case CursorIcon::RowResize: return "row-resize";
  }
  return "default";
}

// Used by start_resize_dragging; a value outside the enumerators falls back to the south-east
// corner.
GdkWindowEdge window_edge(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::West: return GDK_WINDOW_EDGE_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The default display's default seat's pointer. The result is null when there is no seat, so every
// caller checks it.
GdkDevice* pointer_device() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The pointer's position on the root window, GDK pixels.
std::pair<int, int> pointer_root_position() {
  // Stays 0,0 when there is no pointer device, so a drag then starts from the screen origin.
  int x = 0, y = 0;
  if (GdkDevice* pointer = pointer_device()) gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

// Rounds to an int, saturating: the callers hold values to the toolkit's bounds already, but no
// value may wrap around in the conversion.
int lround_int(double v) {
  // The negated comparison is true both at or below INT_MIN and for NaN, because every comparison
  // with NaN is false; v != v then tells the two apart. For example -3e10 gives INT_MIN.
  if (!(v > static_cast<double>(INT_MIN))) return v != v ? 0 : INT_MIN;  // NaN gives 0
  // At or above 2147483647 the result saturates. Below that, std::lround rounds halves away from
  // zero, so 2.5 gives 3 and -2.5 gives -3.
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(std::lround(v));
}

// The longest side GDK is given for an icon: the window manager scales icons itself, and GDK
// drops an icon of more than 262,144 pixels from what it tells the manager.
constexpr int kLargestIconSide = 256;

// The icon list GTK is given for an image: the image itself when no side is longer than
// kLargestIconSide, else the image scaled down to that, keeping its proportions. The image's
// bytes are read in place, not copied; the list owns its own pixels.
GdkPixbuf* icon_for_window_manager(const RgbaImage& image) {
  // set_icon has already rejected widths above INT_MAX / 4, so width * 4 as the row stride cannot
  // overflow.
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  // Wraps the caller's bytes with no destroy function. The wrapper therefore points into
  // image.rgba and is released before returning.
  GdkPixbuf* source = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4,
                                               nullptr, nullptr);
  // A null result here reaches set_icon as null, which leaves the window's icon unchanged.
  if (!source) return nullptr;
  const int longest = std::max(width, height);
  GdkPixbuf* icon = nullptr;
  if (longest <= kLargestIconSide) {
    // A copy, so the returned icon has its own pixels rather than pointing into image.rgba.
    icon = gdk_pixbuf_copy(source);
  } else {
    // Example: 1024×512 gives a factor of 0.25, so the icon is 256×128. A 4000×1 strip gives
    // 256×0.064, and std::max raises the height to 1.
    const double factor = static_cast<double>(kLargestIconSide) / longest;
    icon = gdk_pixbuf_scale_simple(source, std::max(1, lround_int(width * factor)), std::max(1, lround_int(height * factor)),
                                   GDK_INTERP_BILINEAR);
  }
  // Both branches produce a pixbuf with its own buffer, so after this nothing refers to image's
  // bytes.
  g_object_unref(source);
  return icon;
}

}  // namespace

// The members are filled from the attributes before any GTK call below, because apply_size_hints,
// set_theme and set_flag read them.
GtkNativeWindow::GtkNativeWindow(const WindowAttributes& a, WindowCallbacks callbacks)
    : id_(g_next_window_id++), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      content_(GTK_OVERLAY(gtk_overlay_new())), callbacks_(std::move(callbacks)), title_(a.title),
      resizable_(a.resizable), maximizable_(a.maximizable), minimizable_(a.minimizable), closable_(a.closable),
      always_on_top_(a.always_on_top), always_on_bottom_(a.always_on_bottom), skip_taskbar_(a.skip_taskbar),
      on_all_workspaces_(a.visible_on_all_workspaces), content_protected_(a.content_protected), shadow_(a.shadow),
      theme_override_(a.theme) {
  // The overlay is shown now, so showing the window later shows it too.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(content_));
  gtk_widget_show(GTK_WIDGET(content_));
  gtk_window_set_title(window_, a.title.c_str());
  // Used directly as GTK (logical) sizes. kept_size_ is what apply_size_hints pins a non-resizable
  // window to.
  kept_size_ = {lround_int(a.inner_size.width), lround_int(a.inner_size.height)};
  gtk_window_set_default_size(window_, kept_size_.first, kept_size_.second);
  if (a.min_inner_size) min_size_ = {{lround_int(a.min_inner_size->width), lround_int(a.min_inner_size->height)}};
  if (a.max_inner_size) max_size_ = {{lround_int(a.max_inner_size->width), lround_int(a.max_inner_size->height)}};
  // GTK would size a window that is not resizable to its content; the size hints hold it instead.
  gtk_window_set_resizable(window_, TRUE);
  // At this point there is no GdkWindow, so only the GtkWindow's hints are set; GTK sends them
  // when it realises the window.
  apply_size_hints();
  gtk_window_set_decorated(window_, a.decorations);
  gtk_window_set_deletable(window_, a.closable);
  gtk_window_set_keep_above(window_, a.always_on_top);
  gtk_window_set_keep_below(window_, a.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, a.skip_taskbar);
  gtk_window_set_focus_on_map(window_, a.focus);
  if (a.visible_on_all_workspaces) gtk_window_stick(window_);
  // Only a parent that is also a GtkNativeWindow and still has its GtkWindow becomes the transient
  // parent; any other parent is ignored.
  if (a.parent) {
    if (auto* parent = dynamic_cast<GtkNativeWindow*>(a.parent); parent && parent->window_)
      gtk_window_set_transient_for(window_, parent->window_);
  }
  // The same string is given as both the WM_CLASS name and the class. The setter is deprecated in
  // GTK 3, hence the warning guards around it.
  if (!a.window_class.empty()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window_, a.window_class.c_str(), a.window_class.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Moved before the first show, so the window maps at that point.
  if (a.position) gtk_window_move(window_, lround_int(a.position->x), lround_int(a.position->y));
  if (a.icon) set_icon(*a.icon);
  if (a.background_color) set_background_color(a.background_color);
  // Skipped when unset. set_theme(nullopt) would reset the application-wide preference and undo a
  // dark theme chosen through another window.
  if (a.theme) set_theme(a.theme);

  // Each handler gets this object as user data. They are disconnected by that data in the
  // destructor before the window is destroyed.
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkNativeWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkNativeWindow::on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkNativeWindow::on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkNativeWindow::on_window_state), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkNativeWindow::on_active), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&GtkNativeWindow::on_scale), this);
  g_signal_connect(window_, "realize", G_CALLBACK(&GtkNativeWindow::on_realize), this);
  GtkSettings* settings = gtk_settings_get_default();
  // GtkSettings is shared and outlives the window, so these ids are kept and disconnected in
  // on_destroy or the destructor, whichever runs first.
  theme_handlers_[0] = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                        G_CALLBACK(&GtkNativeWindow::on_theme_setting), this);
  theme_handlers_[1] =
      g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&GtkNativeWindow::on_theme_setting), this);
  // Seeds the value on_scale compares against; scale_factor() also returns it once window_ is
  // gone.
  last_scale_ = scale_factor();

  // Set before realisation, so apply_functions returns early here; on_realize pushes the functions
  // later.
  if (a.maximized) set_flag(WindowFlag::Maximized, true);
  if (a.fullscreen) set_flag(WindowFlag::Fullscreen, true);
  // Shown last, so GTK maps the window with all hints and states already set.
  if (a.visible) gtk_widget_show(GTK_WIDGET(window_));
}

GtkNativeWindow::~GtkNativeWindow() {
  // A pending retry would otherwise run retry_focus on a freed object.
  if (focus_retry_) g_source_remove(focus_retry_);
  GtkSettings* settings = gtk_settings_get_default();
  // Handlers that on_destroy already disconnected are 0 and are skipped.
  for (gulong& handler : theme_handlers_)
    if (handler) g_signal_handler_disconnect(settings, std::exchange(handler, 0));
  // window_ is null here if on_destroy already ran.
  if (window_) {
    // Disconnecting first means gtk_widget_destroy below does not run on_destroy, so the destroyed
    // callback does not fire when the object itself is deleted.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
  }
  // The CSS provider reference that set_background_color took.
  if (background_) g_object_unref(background_);
}

// ---- signals

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // Without a close_requested callback, closing is allowed; otherwise the callback's answer
  // decides.
  const bool allow = !self->callbacks_.close_requested || self->callbacks_.close_requested();
  return allow ? FALSE : TRUE;  // TRUE stops the default handler, which would destroy the window
}

// Runs when GTK destroys the window other than through the destructor, for example after on_delete
// allows a close, or from destroy().
void GtkNativeWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // Cleared first, so from here on, including inside the destroyed callback, commands are no-ops
  // and queries use cached values.
  self->window_ = nullptr;
  if (self->focus_retry_) g_source_remove(std::exchange(self->focus_retry_, 0));
  GtkSettings* settings = gtk_settings_get_default();
  for (gulong& handler : self->theme_handlers_)
    if (handler) g_signal_handler_disconnect(settings, std::exchange(handler, 0));
  if (self->callbacks_.destroyed) self->callbacks_.destroyed();
}

gboolean GtkNativeWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // kept_size_ follows the configured size only for a resizable window, and only while
  // kept_size_lifted() is false.
  if (self->resizable_ && !self->kept_size_lifted()) self->kept_size_ = {event->width, event->height};
  // Event sizes are logical: 800×600 at scale 2 is reported as 1600×1200.
  const double s = self->scale_factor();
  const PhysicalSize size{static_cast<uint32_t>(std::lround(event->width * s)),
                          static_cast<uint32_t>(std::lround(event->height * s))};
  // Configure events also arrive for plain moves, so a resize is reported only when the physical
  // size actually changed.
  if (size != self->last_size_) {
    self->last_size_ = size;
    if (self->callbacks_.resized) self->callbacks_.resized(size);
  }
  // The position comes from outer_position (frame origin) rather than the event's coordinates, and
  // it is likewise reported only on change.
  const PhysicalPosition position = self->outer_position();
  if (position != self->last_position_) {
    self->last_position_ = position;
    if (self->callbacks_.moved) self->callbacks_.moved(position);
  }
  // FALSE lets GTK's own configure handling run as well.
  return FALSE;
}

gboolean GtkNativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  const auto state = event->new_window_state;
  const auto changed = event->changed_mask;
  // A window that is withdrawn (hidden) is neither shown minimised nor maximised by the manager,
  // but it keeps those states for when it is shown again: only a mapped window reports them.
  if (state & GDK_WINDOW_STATE_WITHDRAWN) return FALSE;
  // Only bits in changed_mask are applied; the other cached states keep their values.
  if (changed & GDK_WINDOW_STATE_ICONIFIED) self->minimized_ = state & GDK_WINDOW_STATE_ICONIFIED;
  // Read before maximised and fullscreen are updated, so a change of kept_size_lifted() across
  // this event can be detected below.
  const bool was_lifted = self->kept_size_lifted();
  if (changed & GDK_WINDOW_STATE_MAXIMIZED) {
    self->maximized_ = state & GDK_WINDOW_STATE_MAXIMIZED;
    // Once the window is actually maximised, the request no longer forces GDK_FUNC_MAXIMIZE into
    // the functions.
    if (self->maximized_) self->maximize_requested_ = false;
  }
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) self->fullscreen_ = state & GDK_WINDOW_STATE_FULLSCREEN;
  // Hints and functions are sent again only when the lifted state flipped, for example pinned size
  // limits coming back after unmaximising.
  if (was_lifted != self->kept_size_lifted()) {
    self->apply_size_hints();
    self->apply_functions();
  }
  return FALSE;
}

void GtkNativeWindow::on_active(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // Reported only when the value differs from focused_, so repeated notifications give one
  // callback.
  const bool active = self->window_ && gtk_window_is_active(self->window_);
  if (active == self->focused_) return;
  self->focused_ = active;
  if (self->callbacks_.focus_changed) self->callbacks_.focus_changed(active);
}

void GtkNativeWindow::on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // GTK's scale is an integer. The callback gets the new scale with inner_size() already
  // recomputed at it.
  const double s = self->scale_factor();
  if (s == self->last_scale_) return;
  self->last_scale_ = s;
  if (self->callbacks_.scale_changed) self->callbacks_.scale_changed(s, self->inner_size());
}

// The GdkWindow exists only from here. The apply_ helpers returned early before this, so their
// state is pushed now.
void GtkNativeWindow::on_realize(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  self->apply_functions();
  self->apply_cursor();
  self->apply_input_shape();
}

void GtkNativeWindow::on_theme_setting(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // theme() returns the override when one is set, so with an override the callback still fires but
  // with an unchanged value.
  if (self->window_ && self->callbacks_.theme_changed) self->callbacks_.theme_changed(self->theme());
}

// ---- helpers

int GtkNativeWindow::to_logical(int64_t physical) const { return lround_int(static_cast<double>(physical) / scale_factor()); }
// Example: 100 logical at scale 2 gives 200. In the other direction, to_logical turns 301 physical
// into 150.5, which rounds to 151.
int32_t GtkNativeWindow::to_physical(int logical) const { return static_cast<int32_t>(std::lround(logical * scale_factor())); }

// Not resizable and not lifted: min = max = kept_size_, which pins the size. Otherwise the
// optional min and max limits apply, or no hints at all.
void GtkNativeWindow::apply_size_hints() {
  if (!window_) return;
  // Zeroed, so hint fields not selected in hints are 0.
  GdkGeometry geometry{};
  int hints = 0;
  if (!resizable_ && !kept_size_lifted()) {
    geometry.min_width = geometry.max_width = kept_size_.first;
    geometry.min_height = geometry.max_height = kept_size_.second;
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    if (min_size_) {
      geometry.min_width = min_size_->first;
      geometry.min_height = min_size_->second;
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (max_size_) {
      geometry.max_width = max_size_->first;
      geometry.max_height = max_size_->second;
      hints |= GDK_HINT_MAX_SIZE;
    }
  }
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  // GTK passes its hints on at its next size check; a maximise request sent now must find the new
  // hints at the manager already.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)))
    gdk_window_set_geometry_hints(gdk, &geometry, static_cast<GdkWindowHints>(hints));
}

// Rebuilt from scratch on each call, so switching a flag off removes that function. Moving is
// always allowed.
void GtkNativeWindow::apply_functions() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdk) return;
  int functions = GDK_FUNC_MOVE;
  // A pinned window regains resizing while kept_size_lifted() holds.
  if (resizable_ || kept_size_lifted()) functions |= GDK_FUNC_RESIZE;
  if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
  // Maximising from a page works whatever the switches say; the switch covers the manager's button.
  if (maximizable_ || maximize_requested_) functions |= GDK_FUNC_MAXIMIZE;
  if (closable_) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

// A hidden cursor uses the blank cursor whatever cursor_ is.
void GtkNativeWindow::apply_cursor() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdk) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkCursor* cursor = cursor_visible_ ? gdk_cursor_new_from_name(display, cursor_name(cursor_))
                                      : gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
  gdk_window_set_cursor(gdk, cursor);
  // gdk_cursor_new_from_name gives null for a name the cursor theme lacks. That null reaches
  // gdk_window_set_cursor, and the window then uses its parent's cursor.
  if (cursor) g_object_unref(cursor);
}

// An empty input region lets pointer events pass through to what lies below. A null region removes
// the shape, so the whole window takes input again.
void GtkNativeWindow::apply_input_shape() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdk) return;
  if (ignore_cursor_events_) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

// ---- queries and commands

weft::Result<void> GtkNativeWindow::check_title(const std::string& title) {
  // GDK writes the title into four properties, each in one request of at most this size.
  const size_t largest = largest_property_bytes(gdk_display_get_default());
  // Checked against whatever limit largest_property_bytes reports for the default display. A title
  // one byte over it fails before GTK is touched.
  if (title.size() > largest)
    return weft::fail("the title is " + std::to_string(title.size()) + " bytes long; the X server carries at most " +
                         std::to_string(largest));
  return {};
}

weft::Result<void> GtkNativeWindow::set_title(const std::string& title) {
  // Checked before window_, so an overlong title is refused even after destruction and title_
  // stays as it was.
  if (auto fits = check_title(title); !fits) return fits;
  if (window_) {
    // The X server may still refuse a converted form of it (the legacy name in compound text can
    // be longer than the text): then the window keeps its title.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    // On refusal, the previous title_ is set again, the result of that second attempt is
    // discarded, and the first refusal is returned; title_ keeps the old text.
    if (auto refused = x_refusal(display, [&] { gtk_window_set_title(window_, title.c_str()); })) {
      (void)x_refusal(display, [&] { gtk_window_set_title(window_, title_.c_str()); });
      return weft::fail(*refused);
    }
  }
  // Stored even when window_ is null, so title() reports it.
  title_ = title;
  return {};
}

std::string GtkNativeWindow::title() const { return title_; }

// Most flags read cached members. Decorated, Visible and Focused read false once window_ is null.
bool GtkNativeWindow::flag(WindowFlag flag) const {
  switch (flag) {
    case WindowFlag::AlwaysOnTop: return always_on_top_;
    case WindowFlag::AlwaysOnBottom: return always_on_bottom_;
    case WindowFlag::Closable: return closable_;
    case WindowFlag::Decorated: return window_ && gtk_window_get_decorated(window_);
    case WindowFlag::Enabled: return enabled_;
    case WindowFlag::Focused: return window_ && focused_;
    case WindowFlag::Fullscreen: return fullscreen_;
    case WindowFlag::Maximizable: return maximizable_;
    case WindowFlag::Maximized: return maximized_;
    case WindowFlag::Minimizable: return minimizable_;
    case WindowFlag::Minimized: return minimized_;
    case WindowFlag::Resizable: return resizable_;
    case WindowFlag::Visible: return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
    case WindowFlag::Shadow: return shadow_;
    case WindowFlag::ContentProtected: return content_protected_;
    case WindowFlag::SkipTaskbar: return skip_taskbar_;
    case WindowFlag::CursorGrab: return cursor_grab_;
    case WindowFlag::CursorVisible: return cursor_visible_;
    case WindowFlag::IgnoreCursorEvents: return ignore_cursor_events_;
    case WindowFlag::VisibleOnAllWorkspaces: return on_all_workspaces_;
  }
  return false;
}

void GtkNativeWindow::set_flag(WindowFlag flag, bool on) {
  // After destruction neither GTK nor the cached members change.
  if (!window_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  switch (flag) {
    case WindowFlag::Visible:
      // Repeated requests return here, so hiding twice does not overwrite kept_position_ with the
      // hidden window's position.
      if (on == gtk_widget_get_visible(widget)) return;
      if (on) {
        // Back where it was hidden (or moved to while hidden), and minimised if it was. GTK leaves
        // a window that was shown before where the manager last had it, whatever it was asked
        // since: the X window itself is moved, and the manager maps it there.
        if (kept_position_) {
          const auto [x, y] = *kept_position_;
          gtk_window_move(window_, x, y);
          if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_move(gdk, x, y);
        }
        // Cleared, so outer_position reads live geometry again.
        kept_position_.reset();
        // Iconified before showing, so the window maps minimised.
        if (minimized_) gtk_window_iconify(window_);
        gtk_widget_show(widget);
      } else {
        // Position and frame are recorded before hiding, so outer_position, outer_size and
        // inner_position still answer while hidden.
        int x = 0, y = 0;
        gtk_window_get_position(window_, &x, &y);
        kept_position_ = {{x, y}};
        // Taken only if the window is mapped; otherwise kept_frame_ keeps its earlier value.
        if (auto frame = shown_frame()) kept_frame_ = *frame;
        gtk_widget_hide(widget);
      }
      return;
    case WindowFlag::Minimized:
      // Set at once rather than waiting for a window-state event. For a hidden window,
      // un-minimising only clears the flag, so showing it later does not iconify it.
      minimized_ = on;
      if (on) gtk_window_iconify(window_);
      else if (gtk_widget_get_visible(widget)) gtk_window_deiconify(window_);
      return;
    case WindowFlag::Maximized:
      // maximize_requested_ lets apply_functions offer maximising even when maximizable_ is off.
      // Hints and functions go out before the request so the manager accepts it, and they are
      // restored after unmaximising. maximized_ is set ahead of time; on_window_state corrects it.
      maximize_requested_ = on;
      maximized_ = on;
      if (on) {
        apply_size_hints();
        apply_functions();
        gtk_window_maximize(window_);
      } else {
        gtk_window_unmaximize(window_);
        apply_size_hints();
        apply_functions();
      }
      return;
    case WindowFlag::Fullscreen:
      fullscreen_ = on;
      // Handled like maximising, but the allowed functions are left alone.
      if (on) {
        apply_size_hints();
        gtk_window_fullscreen(window_);
      } else {
        gtk_window_unfullscreen(window_);
        apply_size_hints();
      }
      return;
    case WindowFlag::Focused:
      // Clearing Focused is ignored.
      if (on) focus();
      return;
    case WindowFlag::Resizable:
      resizable_ = on;
      // Turning resizing off pins the window at its current GTK size.
      if (!on) gtk_window_get_size(window_, &kept_size_.first, &kept_size_.second);
      apply_size_hints();
      apply_functions();
      return;
    case WindowFlag::Maximizable: maximizable_ = on; apply_functions(); return;
    case WindowFlag::Minimizable: minimizable_ = on; apply_functions(); return;
    case WindowFlag::Closable:
      // Kept both as GTK's deletable setting and as the manager's close function.
      closable_ = on;
      gtk_window_set_deletable(window_, on);
      apply_functions();
      return;
    case WindowFlag::Decorated:
      gtk_window_set_decorated(window_, on);
      kept_frame_ = {};  // known again once the manager has drawn the new frame
      return;
    case WindowFlag::AlwaysOnTop: always_on_top_ = on; gtk_window_set_keep_above(window_, on); return;
    case WindowFlag::AlwaysOnBottom: always_on_bottom_ = on; gtk_window_set_keep_below(window_, on); return;
    case WindowFlag::SkipTaskbar: skip_taskbar_ = on; gtk_window_set_skip_taskbar_hint(window_, on); return;
    case WindowFlag::VisibleOnAllWorkspaces:
      on_all_workspaces_ = on;
      if (on) gtk_window_stick(window_);
      else gtk_window_unstick(window_);
      return;
    // An insensitive window ignores user input.
    case WindowFlag::Enabled: enabled_ = on; gtk_widget_set_sensitive(widget, on); return;
    case WindowFlag::CursorGrab: {
      // Recorded before the checks, so flag(CursorGrab) reports the request even when there is no
      // GdkWindow or seat.
      cursor_grab_ = on;
      GdkWindow* gdk = gtk_widget_get_window(widget);
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
      if (!gdk || !seat) return;
      if (on) gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr, nullptr);
      else gdk_seat_ungrab(seat);
      return;
    }
    case WindowFlag::CursorVisible: cursor_visible_ = on; apply_cursor(); return;
    case WindowFlag::IgnoreCursorEvents: ignore_cursor_events_ = on; apply_input_shape(); return;
    // No X11 counterpart: the manager draws shadows, and captures cannot be refused.
    case WindowFlag::Shadow: shadow_ = on; return;
    // Only stored and reported by flag().
    case WindowFlag::ContentProtected: content_protected_ = on; return;
  }
}

void GtkNativeWindow::focus() {
  if (!window_) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // The X server's current time stamps the request; before realisation GDK_CURRENT_TIME is used.
  const guint32 now = gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window_, now);
  // A manager that prevents focus stealing may refuse an application's request; a pager's
  // request (source indication 2) is honoured, so ask once more that way if it did not take.
  if (!focus_retry_) focus_retry_ = g_timeout_add(150, &GtkNativeWindow::retry_focus, this);
}

gboolean GtkNativeWindow::retry_focus(gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // Cleared first, so a later focus() can schedule a new retry and the destructor does not remove
  // a source that has finished.
  self->focus_retry_ = 0;
  // Nothing to do if the window is gone, already active, or hidden.
  if (!self->window_ || gtk_window_is_active(self->window_) || !gtk_widget_get_visible(GTK_WIDGET(self->window_)))
    return G_SOURCE_REMOVE;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
  // The XID and Xlib calls below need the X11 backend.
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return G_SOURCE_REMOVE;
  // Minimised meanwhile (by the learner, a page or another program): activating it would undo that.
  if (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) return G_SOURCE_REMOVE;
  GdkDisplay* display = gdk_window_get_display(gdk);
  // An EWMH _NET_ACTIVE_WINDOW client message, sent to the root window with substructure masks so
  // the window manager receives it. data.l[2] = 0 names no currently active window of the
  // requester.
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = GDK_WINDOW_XID(gdk);
  message.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
  message.xclient.format = 32;
  message.xclient.data.l[0] = 2;  // from a pager
  message.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(gdk));
  message.xclient.data.l[2] = 0;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  // Flushed so the message leaves now rather than at GDK's next flush.
  XFlush(x);
  // One attempt only; the timeout does not repeat.
  return G_SOURCE_REMOVE;
}

double GtkNativeWindow::scale_factor() const {
  // After destruction, this is the last scale seen.
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : last_scale_;
}

PhysicalSize GtkNativeWindow::inner_size() const {
  // After destruction, this is the last size reported to resized.
  if (!window_) return last_size_;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const double s = scale_factor();
  return {static_cast<uint32_t>(std::lround(width * s)), static_cast<uint32_t>(std::lround(height * s))};
}

// Frame widths are the gap between the frame rectangle and the client origin. Example: frame at
// (100,50), size 820×640, client origin (110,80), client 800×600 gives left 10, right 10, top 30,
// bottom 10.
std::optional<FrameExtents> GtkNativeWindow::shown_frame() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int left = x - frame.x, top = y - frame.y;
  return FrameExtents{left, frame.width - gdk_window_get_width(gdk) - left, top,
                      frame.height - gdk_window_get_height(gdk) - top};
}

PhysicalSize GtkNativeWindow::outer_size() const {
  PhysicalSize inner = inner_size();
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  const double s = scale_factor();
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // Hidden: the size it will have, with the frame it had when last shown.
    const auto& f = kept_frame_;
    return {inner.width + static_cast<uint32_t>(std::lround((f.left + f.right) * s)),
            inner.height + static_cast<uint32_t>(std::lround((f.top + f.bottom) * s))};
  }
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return {static_cast<uint32_t>(std::lround(frame.width * s)), static_cast<uint32_t>(std::lround(frame.height * s))};
}

PhysicalPosition GtkNativeWindow::outer_position() const {
  // While hidden, this is the position kept at hiding or set since. When mapped, it is the frame
  // origin. Before the first show, it is GTK's own position. All are logical and are converted to
  // physical.
  if (!window_) return last_position_.value_or(PhysicalPosition{});
  int x = 0, y = 0;
  if (kept_position_) {
    std::tie(x, y) = *kept_position_;
  } else if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  return {to_physical(x), to_physical(y)};
}

PhysicalPosition GtkNativeWindow::inner_position() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  // The kept path is also used while kept_position_ is set, so inner and outer positions agree for
  // a hidden window.
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window_)) || kept_position_) {
    // Hidden: inside the frame it had when last shown, from where it will be shown.
    const PhysicalPosition outer = outer_position();
    // Example: outer (200,100) with a kept frame of left 10 and top 30 at scale 1 gives (210,130).
    return {outer.x + to_physical(kept_frame_.left), outer.y + to_physical(kept_frame_.top)};
  }
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return {to_physical(x), to_physical(y)};
}

void GtkNativeWindow::set_inner_size(PhysicalSize size) {
  if (!window_) return;
  // Example: 1601 physical at scale 2 is 800.5, which rounds to 801 logical. Zero becomes 1,
  // because GTK needs a positive size.
  const int width = std::max(1, to_logical(size.width));
  const int height = std::max(1, to_logical(size.height));
  // Updated and re-hinted before resizing, so a pinned window's min = max moves to the new size
  // and GTK accepts it.
  kept_size_ = {width, height};
  apply_size_hints();
  gtk_window_resize(window_, width, height);
}

void GtkNativeWindow::set_outer_position(PhysicalPosition position) {
  if (!window_) return;
  const int x = to_logical(position.x), y = to_logical(position.y);
  // While hidden, the kept position is updated, so showing restores the window here rather than
  // where it was hidden.
  if (kept_position_) kept_position_ = {{x, y}};
  gtk_window_move(window_, x, y);
}

void GtkNativeWindow::set_min_inner_size(std::optional<PhysicalSize> size) {
  // Reset first, so nullopt removes the limit.
  min_size_.reset();
  if (size) min_size_ = {{to_logical(size->width), to_logical(size->height)}};
  apply_size_hints();
}

void GtkNativeWindow::set_max_inner_size(std::optional<PhysicalSize> size) {
  max_size_.reset();
  // Clamped so that the maximum hint stays at most kNoLimit on each side.
  if (size) max_size_ = {{std::min(kNoLimit, to_logical(size->width)), std::min(kNoLimit, to_logical(size->height))}};
  apply_size_hints();
}

std::optional<MonitorInfo> GtkNativeWindow::current_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  GdkMonitor* monitor = nullptr;
  // A mapped window uses the monitor GDK places it on. Otherwise the monitor is found from the
  // point at its outer position, converted back to logical pixels.
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  } else {
    const PhysicalPosition at = outer_position();
    monitor = gdk_display_get_monitor_at_point(display, to_logical(at.x), to_logical(at.y));
  }
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

Theme GtkNativeWindow::theme() const {
  // An override set through set_theme wins over the desktop settings.
  if (theme_override_) return *theme_override_;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, kPreferDark, &prefer_dark, "gtk-theme-name", &name, nullptr);
  // A null theme name becomes empty, which gives Light unless prefer-dark is set.
  std::string theme_name = name ? name : "";
  g_free(name);
  // Lowercased, so "Adwaita:Dark" and "mytheme-DARK" both count as dark.
  for (auto& c : theme_name) c = static_cast<char>(g_ascii_tolower(c));
  const bool dark_name = theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

void GtkNativeWindow::set_theme(std::optional<Theme> theme) {
  // The override is per window, but the setting below is application-wide.
  theme_override_ = theme;
  // GTK 3 has one theme preference for the application; every window follows it.
  GtkSettings* settings = gtk_settings_get_default();
  if (theme) g_object_set(settings, kPreferDark, *theme == Theme::Dark ? TRUE : FALSE, nullptr);
  else gtk_settings_reset_property(settings, kPreferDark);
}

void GtkNativeWindow::set_icon(const RgbaImage& icon) {
  // Empty images, images too wide for a 4-byte row stride, and buffers shorter than width × height
  // × 4 are ignored, leaving the old icon. Example: 16×16 needs 1024 bytes.
  if (!window_ || icon.width == 0 || icon.height == 0 || icon.width > INT_MAX / 4 || icon.height > INT_MAX ||
      icon.rgba.size() < static_cast<size_t>(icon.width) * icon.height * 4)
    return;
  // GTK replaces its icon list, and with it the last icon; a large image is scaled down first, so
  // that neither GTK nor the X server is handed (and keeps) hundreds of megabytes for it.
  GdkPixbuf* pixbuf = icon_for_window_manager(icon);
  if (!pixbuf) return;
  gtk_window_set_icon(window_, pixbuf);
  // GTK holds its own reference, so this one is dropped.
  g_object_unref(pixbuf);
}

void GtkNativeWindow::set_background_color(std::optional<std::array<uint8_t, 4>> rgba) {
  if (!window_) return;
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window_));
  // The earlier provider is removed first, so colours do not stack; nullopt then leaves the
  // theme's background.
  if (background_) {
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(background_));
    g_object_unref(std::exchange(background_, nullptr));
  }
  if (!rgba) return;
  const auto& c = *rgba;
  // Enough for the longest output, "rgba(255,255,255,1.0000)" inside the rule, about 55
  // characters.
  char css[96];
  // The alpha written by hand: a locale's decimal comma would break the CSS.
  const unsigned alpha = c[3] * 10000u / 255u;
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%u.%04u); }", c[0], c[1], c[2], alpha / 10000u,
                alpha % 10000u);
  background_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(background_, css, -1, nullptr);
  // Application priority overrides the theme's window background.
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(background_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void GtkNativeWindow::set_cursor_icon(CursorIcon icon) {
  cursor_ = icon;
  apply_cursor();
}

void GtkNativeWindow::set_cursor_position(PhysicalPosition position) {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  GdkDevice* pointer = pointer_device();
  if (!gdk || !pointer) return;
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  // The position is relative to the client area's origin, converted to logical pixels and offset
  // from the window's root origin.
  gdk_device_warp(pointer, gdk_window_get_screen(gdk), x + to_logical(position.x), y + to_logical(position.y));
}

void GtkNativeWindow::request_user_attention(std::optional<UserAttention> attention) {
  // Any attention kind sets the urgency hint; nullopt clears it.
  if (window_) gtk_window_set_urgency_hint(window_, attention.has_value());
}

void GtkNativeWindow::start_dragging() {
  if (!window_) return;
  // The drag starts with button 1 at the pointer's current root position, as if pressed there now.
  const auto [x, y] = pointer_root_position();
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

void GtkNativeWindow::start_resize_dragging(ResizeDirection direction) {
  if (!window_) return;
  const auto [x, y] = pointer_root_position();
  gtk_window_begin_resize_drag(window_, window_edge(direction), 1, x, y, GDK_CURRENT_TIME);
}

// Goes through on_delete, so close_requested can veto it; destroy() skips that.
void GtkNativeWindow::close() {
  if (window_) gtk_window_close(window_);  // a delete event, as from the close box
}

void GtkNativeWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));  // on_destroy clears window_ and reports
}

}  // namespace weft::platform::linux_gtk
