#pragma once
// An image that pages hold as a resource: straight-alpha RGBA rows, the top row first.

#include <cstdint>
#include <vector>

#include "shell/resource_table.hpp"

namespace weft::image {

class ImageResource final : public shell::Resource {
 public:
  ImageResource(std::vector<uint8_t> rgba, uint32_t width, uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}

  const std::vector<uint8_t>& rgba() const { return rgba_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  std::vector<uint8_t> rgba_;
  uint32_t width_;
  uint32_t height_;
};

}  // namespace weft::image
