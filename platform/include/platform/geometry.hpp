#pragma once
// Sizes and positions. Physical values are device pixels; logical values are physical / scale.

#include <cstdint>

namespace weft::platform {

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A rectangle in physical pixels.
struct PhysicalRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// What the window manager adds around a client area, in physical pixels.
struct FrameExtents {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

}  // namespace weft::platform
