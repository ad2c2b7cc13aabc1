/*
 * Checks place_window, which works out where a centred window goes and how far an overflowing one
 * shrinks. It takes a requested inner size, an optional position, the monitors, the primary
 * monitor and the frame extents. Each result field stays empty unless its request asked for it:
 * center for the position, prevent_overflow for the inner size.
 */
#include <gtest/gtest.h>

#include "window/placement.hpp"

namespace weft::window {
namespace {

using platform::FrameExtents;
using platform::LogicalPosition;
using platform::LogicalSize;
using platform::MonitorInfo;
using platform::PhysicalSize;

const MonitorInfo kFullHd{"one", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
const FrameExtents kFrame{4, 4, 30, 4};  // shadow S = 8, title bar T = 30

TEST(Placement, CentresOnTheWorkAreaOfTheMonitorHoldingThePosition) {
  struct Case {
    const char* what;
    std::optional<LogicalPosition> position;
    bool decorated;
    std::optional<LogicalPosition> expected;
  };
  // Decorated, the outer size is 508 × 430, so the centred position is (706, 305). Undecorated it
  // is 500 × 400, giving (710, 320). At x = 1920 the point still counts as on the monitor; 5000
  // lies on none, so nothing is placed.
  const Case cases[] = {
      {"inside", LogicalPosition{615, 410}, true, LogicalPosition{(1920 - 508) / 2, (1040 - 430) / 2}},
      {"on the right edge counts as inside", LogicalPosition{1920, 500}, true,
       LogicalPosition{(1920 - 508) / 2, (1040 - 430) / 2}},
      {"no monitor there: not centred", LogicalPosition{5000, 5000}, true, std::nullopt},
      {"no position: the primary monitor", std::nullopt, true, LogicalPosition{(1920 - 508) / 2, (1040 - 430) / 2}},
      {"no frame: nothing added", std::nullopt, false, LogicalPosition{(1920 - 500) / 2, (1040 - 400) / 2}},
  };
  for (const auto& c : cases) {
    PlacementRequest request{.inner_size = LogicalSize{500, 400}, .position = c.position, .center = true,
                             .decorated = c.decorated};
    const Placement placement = place_window(request, {kFullHd}, kFullHd, kFrame);
    EXPECT_EQ(placement.position, c.expected) << c.what;
    EXPECT_FALSE(placement.inner_size) << c.what;
  }
}

TEST(Placement, OddDifferencesTruncateAndTheWorkAreaOriginIsAdded) {
  const MonitorInfo monitor{"m", {100, 0, 1365, 800}, {100, 20, 1365, 700}, 1.0};
  PlacementRequest request{.inner_size = LogicalSize{500, 301}, .center = true, .decorated = false};
  const Placement placement = place_window(request, {monitor}, monitor, {});
  // (1365 − 500) / 2 = 432.5 and (700 − 301) / 2 = 199.5 truncate to 432 and 199, then the
  // work-area origin (100, 20) is added.
  EXPECT_EQ(placement.position, (LogicalPosition{432 + 100, 199 + 20}));
}

TEST(Placement, OverflowLimitShrinksTheInnerSizeToTheWorkArea) {
  const MonitorInfo small{"s", {0, 0, 1366, 768}, {0, 0, 1366, 728}, 1.0};
  PlacementRequest request{.inner_size = LogicalSize{1600, 1000}, .prevent_overflow = PhysicalSize{0, 0},
                           .decorated = false};
  // A zero margin shrinks 1600 × 1000 to the work area, 1366 × 728.
  EXPECT_EQ(place_window(request, {small}, small, {}).inner_size, (PhysicalSize{1366, 728}));

  request.decorated = true;  // the title bar counts against the height, the side frame does not
  request.prevent_overflow = PhysicalSize{100, 50};
  // Width 1366 − 100 = 1266; height 728 − 50 − 30 = 648.
  EXPECT_EQ(place_window(request, {small}, small, kFrame).inner_size, (PhysicalSize{1266, 678 - 30}));
}

TEST(Placement, ScaleAndLimitsApplyInPhysicalPixels) {
  const MonitorInfo hidpi{"h", {0, 0, 3840, 2160}, {0, 0, 3840, 2080}, 2.0};
  // The max width cuts 600 to 550; at scale 2 that is 1100 × 1000 physical in a 3840 × 2080 work
  // area, centred at (1370, 540) and halved to (685, 270).
  PlacementRequest request{.inner_size = LogicalSize{600, 500}, .max_inner_size = LogicalSize{550, 1000},
                           .center = true, .decorated = false};
  const Placement placement = place_window(request, {hidpi}, hidpi, {});
  // 550 x 500 logical = 1100 x 1000 physical; centred, then back to logical.
  EXPECT_EQ(placement.position, (LogicalPosition{(3840 - 1100) / 2 / 2.0, (2080 - 1000) / 2 / 2.0}));
}

TEST(Placement, NeitherCentreNorLimitLeavesEverythingAsAsked) {
  PlacementRequest request{.inner_size = LogicalSize{500, 400}, .position = LogicalPosition{10, 10}};
  const Placement placement = place_window(request, {kFullHd}, kFullHd, kFrame);
  // Without center or prevent_overflow, the position given in the request is not echoed back.
  EXPECT_FALSE(placement.position);
  EXPECT_FALSE(placement.inner_size);
}

}  // namespace
}  // namespace weft::window
