/*
 * Turns a theme name into an AppTheme and applies a theme through GTK's application-wide
 * dark-theme preference, resetting that preference when no theme is given.
 */
#include "app_path/app_theme.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <gtk/gtk.h>

namespace weft::app_path {

AppTheme app_theme_from_text(std::string_view text) {
  constexpr std::string_view kDark = "dark";
  // Only the input is lowered, which works because kDark is already lower case; a text of a
  // different length never matches, so "darker" gives the light theme.
  const bool dark = std::equal(text.begin(), text.end(), kDark.begin(), kDark.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return dark ? AppTheme::dark : AppTheme::light;
}

void apply_toolkit_app_theme(std::optional<AppTheme> theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;  // no display: there is no window to change
  constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
  if (theme) {
    g_object_set(settings, kPreferDark, *theme == AppTheme::dark ? TRUE : FALSE, nullptr);
  } else {
    // Resetting lets the setting return to its default instead of forcing light.
    gtk_settings_reset_property(settings, kPreferDark);
  }
}

}  // namespace weft::app_path
