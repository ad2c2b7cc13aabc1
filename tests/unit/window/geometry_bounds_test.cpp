#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "window/geometry_bounds.hpp"

namespace weft::window {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Physical values past either end come back as that end; values inside are rounded, not moved.
TEST(GeometryBounds, PhysicalSidesAndCoordinatesStopAtTheToolkitsEnds) {
  struct Case {
    double value;
    uint32_t side;
    int32_t coordinate;
  };
  const Case cases[] = {
      {300, 300, 300},          {300.5, 301, 301},       {32767, 32767, 32767},  {32768, 32767, 32767},
      {1e12, 32767, 32767},     {1e300, 32767, 32767},   {kInfinity, 32767, 32767}, {0, 1, 0},
      {-5, 1, -5},              {-32768, 1, -32768},     {-1e12, 1, -32768},     {-kInfinity, 1, -32768},
      {std::nan(""), 1, -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_side(c.value), c.side) << c.value;
    EXPECT_EQ(bounded_coordinate(c.value), c.coordinate) << c.value;
  }
}

// Logical values are held by their physical size at the scale; inside the bounds they stay exact.
TEST(GeometryBounds, LogicalValuesAreHeldByTheirPhysicalSize) {
  struct Case {
    double value, scale, side, coordinate;
  };
  const Case cases[] = {
      {150.25, 2, 150.25, 150.25},   {0.1, 3, 1.0 / 3, 0.1},        {20000, 2, 16383.5, 16383.5},
      {1e12, 1, 32767, 32767},       {-1e12, 2, 0.5, -16384},       {1e300, 1.5, 32767 / 1.5, 32767 / 1.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_logical_side(c.value, c.scale), c.side) << c.value << " at " << c.scale;
    EXPECT_EQ(bounded_logical_coordinate(c.value, c.scale), c.coordinate) << c.value << " at " << c.scale;
  }
  EXPECT_EQ(bounded_logical_size({1e12, 600}, 1), (platform::LogicalSize{32767, 600}));
  EXPECT_EQ(bounded_logical_position({-1e300, 5}, 1), (platform::LogicalPosition{-32768, 5}));
}

}  // namespace
}  // namespace weft::window
