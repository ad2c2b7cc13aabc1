#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/window.hpp"

namespace weft::platform::linux_gtk {

// A GtkWindow whose client area is a GtkOverlay holding its web views. The object outlives the
// native window: after destruction its queries answer from the last known state and its
// commands do nothing.
//
// GTK forgets some of what the window manager shows, so the window keeps it itself: the frame's
// position across hide and show (GTK lets the manager place a re-shown window anew), the
// minimised, maximised and focus states the manager reported, and the switches that X11 has no
// query for. A window that is not resizable keeps its size through equal minimum and maximum size
// hints; while it is maximised or full-screen those hints are lifted, so that maximising works
// whether or not the window is resizable.
class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(const WindowAttributes& attributes, WindowCallbacks callbacks);
  ~GtkNativeWindow() override;

  uint64_t id() const override { return id_; }
  weft::Result<void> set_title(const std::string& title) override;
  // Whether the X server can carry the title at all.
  static weft::Result<void> check_title(const std::string& title);
  std::string title() const override;
  bool flag(WindowFlag flag) const override;
  void set_flag(WindowFlag flag, bool on) override;
  void focus() override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  void set_inner_size(PhysicalSize size) override;
  void set_outer_position(PhysicalPosition position) override;
  void set_min_inner_size(std::optional<PhysicalSize> size) override;
  void set_max_inner_size(std::optional<PhysicalSize> size) override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<Theme> theme_override() const override { return theme_override_; }
  Theme theme() const override;
  void set_theme(std::optional<Theme> theme) override;
  void set_icon(const RgbaImage& icon) override;
  void set_background_color(std::optional<std::array<uint8_t, 4>> rgba) override;
  void set_cursor_icon(CursorIcon icon) override;
  void set_cursor_position(PhysicalPosition position) override;
  void request_user_attention(std::optional<UserAttention> attention) override;
  void start_dragging() override;
  void start_resize_dragging(ResizeDirection direction) override;
  void close() override;
  void destroy() override;

  GtkWindow* widget() const { return window_; }
  // Where web views go.
  GtkOverlay* content() const { return content_; }
  const WindowCallbacks& callbacks() const { return callbacks_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_theme_setting(GObject*, GParamSpec*, gpointer self);
  static gboolean retry_focus(gpointer self);

  // Logical (GTK) pixels from physical ones and back.
  int to_logical(int64_t physical) const;
  int32_t to_physical(int logical) const;
  void apply_size_hints();
  void apply_functions();
  void apply_cursor();
  void apply_input_shape();
  // The frame around the window as the manager shows it; none while the window is not mapped.
  std::optional<FrameExtents> shown_frame() const;
  bool kept_size_lifted() const { return maximized_ || fullscreen_ || maximize_requested_; }

  uint64_t id_;
  GtkWindow* window_;    // owned by GTK's toplevel list until destroyed; null afterwards
  GtkOverlay* content_;  // the window's child
  WindowCallbacks callbacks_;
  std::string title_;
  gulong theme_handlers_[2] = {0, 0};
  guint focus_retry_ = 0;
  GtkCssProvider* background_ = nullptr;

  // Switches and limits as the pages set them (logical pixels for sizes).
  bool resizable_, maximizable_, minimizable_, closable_;
  bool always_on_top_, always_on_bottom_, skip_taskbar_, on_all_workspaces_;
  bool content_protected_, shadow_;
  bool enabled_ = true, cursor_grab_ = false, cursor_visible_ = true, ignore_cursor_events_ = false;
  std::optional<std::pair<int, int>> min_size_, max_size_;
  std::pair<int, int> kept_size_;  // the size a window that is not resizable keeps
  CursorIcon cursor_ = CursorIcon::Default;
  std::optional<Theme> theme_override_;

  // What the window manager reported last.
  bool minimized_ = false, maximized_ = false, fullscreen_ = false, focused_ = false;
  bool maximize_requested_ = false;
  // The frame's origin (logical) while the window is hidden, so that show puts it back there.
  std::optional<std::pair<int, int>> kept_position_;
  // The frame (logical) the manager drew around the window when it was last shown: while it is
  // hidden, the outer size and inner position answer with it what the window will be.
  FrameExtents kept_frame_{};
  // Last reported geometry, to raise resize and move only on change.
  PhysicalSize last_size_{};
  std::optional<PhysicalPosition> last_position_;
  double last_scale_ = 1.0;
};

}  // namespace weft::platform::linux_gtk
