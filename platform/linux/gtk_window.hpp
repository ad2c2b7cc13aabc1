#pragma once

#include <gtk/gtk.h>

#include <atomic>

#include "platform/window.hpp"

namespace weft::platform::linux_gtk {

// A GtkWindow. The object outlives the native window: after destruction its queries answer from
// the last known state and its commands do nothing.
class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(const WindowAttributes& attributes, WindowCallbacks callbacks);
  ~GtkNativeWindow() override;

  uint64_t id() const override { return id_; }
  void set_title(const std::string& title) override;
  std::string title() const override;
  void show() override;
  void hide() override;
  bool is_visible() const override;
  void focus() override;
  void set_icon(const RgbaImage& icon) override;
  PhysicalSize inner_size() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  void destroy() override;

  GtkWindow* widget() const { return window_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  uint64_t id_;
  GtkWindow* window_;  // owned by GTK's toplevel list until destroyed; null afterwards
  WindowCallbacks callbacks_;
  std::string title_;
};

}  // namespace weft::platform::linux_gtk
