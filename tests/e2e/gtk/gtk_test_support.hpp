#pragma once
// What the GTK tests under a display share: GTK started once for the whole test program, and a
// way to turn the main loop until something has happened.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace weft::platform::linux_gtk::testing_support {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};
inline const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Turns the main loop until `done` holds or `seconds` have passed.
inline bool turn_until(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

}  // namespace weft::platform::linux_gtk::testing_support
