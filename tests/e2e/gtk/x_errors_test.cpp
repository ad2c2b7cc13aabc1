// X protocol errors on a real display. GDK ends the process on an X error that no trap covers;
// with the guard the program installs, such an error fails only its own request, while a trap
// pushed later still sees its own errors and x_refusal gives the server's reason.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "x_errors.hpp"

namespace weft::platform::linux_gtk {
namespace {

// A window id the server never gave out: any request on it fails with BadWindow.
constexpr Window kNoWindow = 0x7ffffff0;

Display* open_display() {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

void failing_request(Display* x) {
  const unsigned char text[] = "title";
  XChangeProperty(x, kNoWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace, text, 5);
}

class XErrorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(XErrorsTest, WithoutTheGuardAnUntrappedErrorEndsTheProcess) {
  EXPECT_EXIT(
      {
        Display* x = open_display();
        if (!x) std::exit(2);
        failing_request(x);
        XSync(x, False);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "BadWindow");
}

TEST_F(XErrorsTest, WithTheGuardOnlyTheRequestFailsAndTrapsStillSeeTheirErrors) {
  EXPECT_EXIT(
      {
        Display* x = open_display();
        if (!x) std::exit(2);
        GdkDisplay* display = gdk_display_get_default();
        keep_x_errors_from_ending_the_process(display);
        failing_request(x);
        XSync(x, False);
        const auto refused = x_refusal(display, [&] { failing_request(x); });
        const auto taken = x_refusal(display, [&] { XNoOp(x); });
        const bool named = refused && refused->starts_with("the X server refused the request: BadWindow");
        std::exit(named && !taken ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(XErrorsTest, ThePropertyLimitIsTheServersLargestRequest) {
  EXPECT_EXIT(
      {
        Display* x = open_display();
        if (!x) std::exit(2);
        const long units = XExtendedMaxRequestSize(x) ? XExtendedMaxRequestSize(x) : XMaxRequestSize(x);
        const size_t limit = largest_property_bytes(gdk_display_get_default());
        std::exit(limit == static_cast<size_t>(units) * 4 - 24 && limit >= 65536 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace weft::platform::linux_gtk
