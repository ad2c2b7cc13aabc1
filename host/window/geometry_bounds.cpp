/*
 * Clamps window geometry to the bounds the header declares. Physical values are rounded to whole
 * pixels and clamped while still doubles, so the cast to an integer type only ever sees a value
 * inside that type. A logical value is tested by its physical size at the scale, and replaced by
 * the bound divided by the scale only when it falls outside.
 */
#include "window/geometry_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace weft::window {

namespace {

// NaN (which no JSON number gives, but a product of infinity and zero would) takes the low end.
double clamped(double value, double low, double high) {
  if (!(value >= low)) return low;
  return std::min(value, high);
}

double clamped_logical(double logical, double scale, double low, double high) {
  // A zero, negative or NaN scale counts as 1, so the divisions never divide by zero. For example,
  // logical 40000 at scale 2 is 80000 physical, above 32767, so 16383.5 is returned.
  const double s = scale > 0 ? scale : 1.0;
  const double physical = logical * s;
  if (!(physical >= low)) return low / s;
  if (physical > high) return high / s;
  return logical;
}

}  // namespace

uint32_t bounded_side(double physical) {
  return static_cast<uint32_t>(clamped(std::round(physical), kSmallestSide, kLargestSide));
}

int32_t bounded_coordinate(double physical) {
  return static_cast<int32_t>(clamped(std::round(physical), kSmallestCoordinate, kLargestCoordinate));
}

double bounded_logical_side(double logical, double scale) {
  return clamped_logical(logical, scale, kSmallestSide, kLargestSide);
}

double bounded_logical_coordinate(double logical, double scale) {
  return clamped_logical(logical, scale, kSmallestCoordinate, kLargestCoordinate);
}

platform::LogicalSize bounded_logical_size(platform::LogicalSize size, double scale) {
  return {bounded_logical_side(size.width, scale), bounded_logical_side(size.height, scale)};
}

platform::LogicalPosition bounded_logical_position(platform::LogicalPosition position, double scale) {
  return {bounded_logical_coordinate(position.x, scale), bounded_logical_coordinate(position.y, scale)};
}

}  // namespace weft::window
