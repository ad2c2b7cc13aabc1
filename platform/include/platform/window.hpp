#pragma once
// Native top-level windows.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/geometry.hpp"
#include "platform/monitor.hpp"

namespace weft::platform {

// An RGBA image, for window icons.
struct RgbaImage {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

enum class Theme { Light, Dark };

// The pointer shapes a page may ask for.
enum class CursorIcon {
  Default, Crosshair, Hand, Arrow, Move, Text, Wait, Help, Progress, NotAllowed, ContextMenu, Cell,
  VerticalText, Alias, Copy, NoDrop, Grab, Grabbing, AllScroll, ZoomIn, ZoomOut, EResize, NResize,
  NeResize, NwResize, SResize, SeResize, SwResize, WResize, EwResize, NsResize, NeswResize, NwseResize,
  ColResize, RowResize,
};

// The edge or corner a resize drag starts from.
enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };

enum class UserAttention { Critical, Informational };

struct WindowAttributes {
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;  // of the outer frame; none: where the system puts it
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool shadow = true;
  std::optional<Theme> theme;  // none: follow the system
  std::optional<std::array<uint8_t, 4>> background_color;  // RGBA
  std::optional<RgbaImage> icon;
  std::string window_class;  // empty: the platform's default
  // The owner window, kept above it by the window manager.
  class NativeWindow* parent = nullptr;
};

// Files dragged over a window: the paths (enter and drop) and the pointer in the client area,
// physical pixels.
struct DragEvent {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;
  PhysicalPosition position;
};

struct WindowCallbacks {
  // The user asked to close the window; return true to let it close.
  std::function<bool()> close_requested;
  // The native window is gone.
  std::function<void()> destroyed;
  // The client area changed size / the outer frame moved (physical pixels).
  std::function<void(PhysicalSize)> resized;
  std::function<void(PhysicalPosition)> moved;
  // The window gained (true) or lost (false) the keyboard focus.
  std::function<void(bool)> focus_changed;
  // The scale factor changed; the client area's new size comes with it.
  std::function<void(double, PhysicalSize)> scale_changed;
  // The system's colour theme changed.
  std::function<void(Theme)> theme_changed;
  // Files are dragged over the window (only for windows that take file drops).
  std::function<void(const DragEvent&)> drag;
};

// The on/off state of a window: what the queries report and the switch setters change.
enum class WindowFlag {
  AlwaysOnTop, AlwaysOnBottom, Closable, Decorated, Enabled, Focused, Fullscreen, Maximizable,
  Maximized, Minimizable, Minimized, Resizable, Visible, Shadow, ContentProtected, SkipTaskbar,
  CursorGrab, CursorVisible, IgnoreCursorEvents, VisibleOnAllWorkspaces,
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual uint64_t id() const = 0;

  // Refuses a title that the windowing system cannot carry; the window keeps its title then.
  virtual weft::Result<void> set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;

  // Switches and states. Setting Visible shows or hides, Minimized minimises or restores,
  // Maximized maximises (whether or not the window is resizable) or restores, Fullscreen enters or
  // leaves full screen, Focused (true) presents the window. The others change their setting.
  virtual bool flag(WindowFlag flag) const = 0;
  virtual void set_flag(WindowFlag flag, bool on) = 0;
  void show() { set_flag(WindowFlag::Visible, true); }
  void hide() { set_flag(WindowFlag::Visible, false); }
  bool is_visible() const { return flag(WindowFlag::Visible); }
  // Brings the window to the foreground; when the window manager refuses, asks once more the way
  // a pager does.
  virtual void focus() = 0;

  // Geometry in physical pixels: the client area and the outer frame.
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  // The client area's new size; the outer frame's new origin.
  virtual void set_inner_size(PhysicalSize size) = 0;
  virtual void set_outer_position(PhysicalPosition position) = 0;
  // Size limits of the client area; none removes a limit.
  virtual void set_min_inner_size(std::optional<PhysicalSize> size) = 0;
  virtual void set_max_inner_size(std::optional<PhysicalSize> size) = 0;
  // The monitor that shows most of the window (the nearest one when it shows on none).
  virtual std::optional<MonitorInfo> current_monitor() const = 0;

  virtual std::optional<Theme> theme_override() const = 0;
  virtual Theme theme() const = 0;
  virtual void set_theme(std::optional<Theme> theme) = 0;
  // The window holds one icon: a new one replaces the last. The image is only read during the call.
  virtual void set_icon(const RgbaImage& icon) = 0;
  virtual void set_background_color(std::optional<std::array<uint8_t, 4>> rgba) = 0;
  virtual void set_cursor_icon(CursorIcon icon) = 0;
  virtual void set_cursor_position(PhysicalPosition position_in_client_area) = 0;
  // None ends a pending request.
  virtual void request_user_attention(std::optional<UserAttention> attention) = 0;
  // Moving and resizing with the mouse, from the pointer's position.
  virtual void start_dragging() = 0;
  virtual void start_resize_dragging(ResizeDirection direction) = 0;

  // Asks the window to close, as its close box does: the close_requested callback decides.
  virtual void close() = 0;
  // Destroys the native window; the destroyed callback runs.
  virtual void destroy() = 0;
};

}  // namespace weft::platform
