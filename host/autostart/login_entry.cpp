/*
 * Builds and reads the textual forms of the launch-at-login entry. The registry-style helpers are
 * plain string and byte checks. The desktop-entry helpers go through GLib's GKeyFile, so writing
 * yields key-file text with its own escaping and reading parses the same format. The deleters let
 * GLib's frees run from unique_ptr on every return path.
 */
#include "autostart/login_entry.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace weft::autostart {

namespace {

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

// Characters that make an Exec argument need quotes.
bool is_reserved(char c) {
  // Blanks, quotes, backslash and shell metacharacters.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  return reserved.find(c) != std::string_view::npos;
}

std::string quoted_exec_argument(std::string_view argument, bool always_quote) {
  // An empty argument is quoted so that it stays as an argument "" instead of vanishing from the
  // line.
  const bool needs_quotes = always_quote || argument.empty() || std::ranges::any_of(argument, is_reserved);
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : argument) {
    if (c == '%') {
      // "%" is doubled in quoted and bare arguments alike. For example, 50% becomes 50%%, and a b$
      // becomes "a b\$".
      out += "%%";
      continue;
    }
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (needs_quotes) out += '"';
  return out;
}

// A boolean key of the desktop group; nullopt when absent or not a boolean.
std::optional<bool> read_boolean(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  // g_key_file_get_boolean returns FALSE both for a false value and for a failure, so only the
  // error tells absence or a non-boolean apart.
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return value != FALSE;
}

}  // namespace

std::string run_value_text(const LoginLaunchEntry& entry) {
  // The path is wrapped in quotes but not escaped, and the arguments are appended as they are.
  std::string text = "\"" + entry.executable_path + "\"";
  for (const std::string& argument : entry.arguments) text += " " + argument;
  return text;
}

bool approval_value_allows_launch(std::span<const uint8_t> value) {
  // For example, kApprovalEnabledValue has 12 bytes and its last 8 are zero, so it allows launch;
  // a value of 7 bytes or fewer always allows it.
  if (value.size() < 8) return true;
  return std::ranges::all_of(value.last(8), [](uint8_t byte) { return byte == 0; });
}

std::string desktop_exec_line(const LoginLaunchEntry& entry) {
  // The executable is always quoted, even when it holds no reserved character.
  std::string line = quoted_exec_argument(entry.executable_path, /*always_quote=*/true);
  for (const std::string& argument : entry.arguments) line += " " + quoted_exec_argument(argument, false);
  return line;
}

std::string desktop_entry_text(const LoginLaunchEntry& entry) {
  KeyFilePtr file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.c_str());
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, desktop_exec_line(entry).c_str());
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  // The returned length is used so the copy takes exactly the data GLib produced.
  std::unique_ptr<char, GFreeDeleter> data(g_key_file_to_data(file.get(), &length, nullptr));
  return std::string(data.get(), length);
}

bool desktop_entry_allows_launch(std::string_view text) {
  KeyFilePtr file(g_key_file_new());
  GError* error = nullptr;
  // Text that does not parse as a key file is treated as no launch.
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    g_error_free(error);
    return false;
  }
  std::unique_ptr<char, GFreeDeleter> exec(g_key_file_get_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
  // A missing or empty Exec value means there is nothing to launch.
  if (!exec || exec.get()[0] == '\0') return false;
  // nullopt compares unequal to both true and false, so absent or non-boolean keys never block the
  // launch.
  if (read_boolean(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN) == true) return false;
  if (read_boolean(file.get(), "X-GNOME-Autostart-enabled") == false) return false;
  return true;
}

}  // namespace weft::autostart
