#pragma once
// The application's colour theme: light, dark, or none for following the system's.

#include <functional>
#include <optional>
#include <string_view>

namespace weft::app_path {

enum class AppTheme { light, dark };

// "dark" in any case is the dark theme; every other text the light one.
AppTheme app_theme_from_text(std::string_view text);

// Applies a theme to the whole application (none: the system's); called on the main thread.
using AppThemeApplier = std::function<void(std::optional<AppTheme>)>;

// The toolkit's application-wide preference, which every open window follows.
void apply_toolkit_app_theme(std::optional<AppTheme> theme);

}  // namespace weft::app_path
