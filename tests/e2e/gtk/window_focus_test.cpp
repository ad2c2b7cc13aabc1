// Asking a window for the focus, on a real display under the test window manager: a window that
// is minimised right after it asked for the focus stays minimised.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "gtk_window.hpp"
#include "gtk_test_support.hpp"

namespace weft::platform::linux_gtk {
namespace {

using testing_support::turn_until;

TEST(WindowFocus, AWindowMinimisedRightAfterAskingForTheFocusStaysMinimised) {
  WindowAttributes attributes;
  attributes.title = "Focus test";
  attributes.inner_size = {300, 200};
  GtkNativeWindow window(attributes, {});
  ASSERT_NE(window.widget(), nullptr);
  ASSERT_TRUE(turn_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.widget())); }, 20));
  window.focus();
  // A page that minimises its window as soon as it has it (a course page's "window-min" at load).
  window.set_flag(WindowFlag::Minimized, true);
  ASSERT_TRUE(turn_until([&] { return window.flag(WindowFlag::Minimized); }, 20)) << "minimised";
  turn_until([] { return false; }, 1.0);  // the focus request's second try is long due by now
  EXPECT_TRUE(window.flag(WindowFlag::Minimized)) << "the focus request undid the minimising";
  window.destroy();
}

}  // namespace
}  // namespace weft::platform::linux_gtk
