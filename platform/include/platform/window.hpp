#pragma once
// Native top-level windows.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/geometry.hpp"

namespace weft::platform {

// An RGBA image, for window icons.
struct RgbaImage {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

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
  bool shadow = true;
  std::optional<RgbaImage> icon;
  std::string window_class;  // empty: the platform's default
};

struct WindowCallbacks {
  // The user asked to close the window; return true to let it close.
  std::function<bool()> close_requested;
  // The native window is gone.
  std::function<void()> destroyed;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual uint64_t id() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool is_visible() const = 0;
  virtual void focus() = 0;
  virtual void set_icon(const RgbaImage& icon) = 0;
  // Client area, physical pixels.
  virtual PhysicalSize inner_size() const = 0;
  // Outer frame origin, physical pixels.
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  // Destroys the native window; the destroyed callback runs.
  virtual void destroy() = 0;
};

}  // namespace weft::platform
