/*
 * Parses shortcut text such as "CmdOrCtrl+Shift+K" into a MenuAccelerator. The text is split on
 * "+", and each token is trimmed and upper-cased, so matching ignores case and spaces. A token
 * that names a modifier sets its flag; any other token must be the single key, mapped to the
 * toolkit's key name. Errors tell apart an empty token, an unknown key and a key that is not last.
 */
#include "menu_tray/accelerator.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace weft::menu_tray {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Sets the modifier the token names; false when it names none.
bool apply_modifier(const std::string& token, platform::MenuAccelerator& accelerator) {
  // Each branch returns the assigned true, so a recognized modifier reports success.
  if (token == "ALT" || token == "OPTION") return accelerator.alt = true;
  if (token == "CTRL" || token == "CONTROL") return accelerator.control = true;
  if (token == "SHIFT") return accelerator.shift = true;
  if (token == "SUPER" || token == "CMD" || token == "COMMAND" || token == "META") return accelerator.super = true;
  // "Command on macOS, Control elsewhere".
  if (token == "CMDORCTRL" || token == "CMDORCONTROL" || token == "COMMANDORCTRL" || token == "COMMANDORCONTROL")
    return accelerator.control = true;
  return false;
}

// The toolkit's name of the key the (upper-case) token names; empty when it names none.
std::string key_name(const std::string& token) {
  // Matched exactly against the upper-cased token; punctuation entries match themselves because
  // upper-casing leaves them alone. "PLUS" is the only way to name the plus key, since "+"
  // separates tokens.
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"`", "grave"},           {"BACKQUOTE", "grave"},     {"-", "minus"},           {"MINUS", "minus"},
      {"=", "equal"},           {"EQUAL", "equal"},         {"[", "bracketleft"},     {"BRACKETLEFT", "bracketleft"},
      {"]", "bracketright"},    {"BRACKETRIGHT", "bracketright"}, {"\\", "backslash"}, {"BACKSLASH", "backslash"},
      {";", "semicolon"},       {"SEMICOLON", "semicolon"}, {"'", "apostrophe"},      {"QUOTE", "apostrophe"},
      {",", "comma"},           {"COMMA", "comma"},         {".", "period"},          {"PERIOD", "period"},
      {"/", "slash"},           {"SLASH", "slash"},         {"PLUS", "plus"},         {"BACKSPACE", "BackSpace"},
      {"CAPSLOCK", "Caps_Lock"}, {"ENTER", "Return"},       {"RETURN", "Return"},     {"SPACE", "space"},
      {"TAB", "Tab"},           {"DELETE", "Delete"},       {"DEL", "Delete"},        {"END", "End"},
      {"HOME", "Home"},         {"INSERT", "Insert"},       {"PAGEDOWN", "Page_Down"}, {"PAGEUP", "Page_Up"},
      {"PRINTSCREEN", "Print"}, {"SCROLLLOCK", "Scroll_Lock"}, {"NUMLOCK", "Num_Lock"}, {"ESC", "Escape"},
      {"ESCAPE", "Escape"},     {"UP", "Up"},               {"ARROWUP", "Up"},        {"DOWN", "Down"},
      {"ARROWDOWN", "Down"},    {"LEFT", "Left"},           {"ARROWLEFT", "Left"},    {"RIGHT", "Right"},
      {"ARROWRIGHT", "Right"},  {"NUMADD", "KP_Add"},       {"NUMPADADD", "KP_Add"},  {"NUMSUBTRACT", "KP_Subtract"},
      {"NUMPADSUBTRACT", "KP_Subtract"}, {"NUMMULTIPLY", "KP_Multiply"}, {"NUMPADMULTIPLY", "KP_Multiply"},
      {"NUMDIVIDE", "KP_Divide"}, {"NUMPADDIVIDE", "KP_Divide"}, {"NUMPADENTER", "KP_Enter"},
  };
  for (const auto& [name, key] : kNamed)
    if (token == name) return std::string(key);

  std::string_view rest = token;
  // A prefix is stripped only when exactly one character follows: "KEYA" becomes "A" and "DIGIT5"
  // becomes "5", while "KEYAB" stays whole.
  for (std::string_view prefix : {"KEY", "DIGIT"})
    if (rest.size() == prefix.size() + 1 && rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  if (rest.size() == 1 && std::isalpha(static_cast<unsigned char>(rest[0])))
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0]))));
  if (rest.size() == 1 && std::isdigit(static_cast<unsigned char>(rest[0]))) return std::string(rest);

  for (std::string_view prefix : {"NUMPAD", "NUM"}) {
    // "NUMPAD7" and "NUM7" both give "KP_7".
    if (token.size() == prefix.size() + 1 && token.starts_with(prefix) && std::isdigit(static_cast<unsigned char>(token.back())))
      return "KP_" + std::string(1, token.back());
  }
  // Function keys: "F12" gives number 12 and "F12". "F0", "F25" and "F05" (leading zero) are
  // refused, and "FX" stops at the non-digit.
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'F') {
    int number = 0;
    for (size_t i = 1; i < token.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(token[i]))) return {};
      number = number * 10 + (token[i] - '0');
    }
    if (number >= 1 && number <= 24 && token[1] != '0') return "F" + std::to_string(number);
  }
  return {};
}

}  // namespace

weft::Result<platform::MenuAccelerator> parse_accelerator(std::string_view text) {
  auto invalid_format = [&] {
    return weft::fail("Invalid accelerator format: \"" + std::string(text) +
                         "\", an accelerator should have the modifiers first and only one main key at the end, "
                         "for example: \"Shift + Alt + K\"");
  };
  platform::MenuAccelerator accelerator;
  bool have_key = false;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    // When no "+" follows, the length is npos and the substring runs to the end.
    const std::string_view token = trimmed(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    // Empty input and a leading, trailing or doubled "+" all land here; for example "Ctrl++" fails
    // on its second token.
    if (token.empty()) return weft::fail("Found empty token while parsing accelerator: " + std::string(text));
    const std::string name = upper(token);
    // Checked before this token is read, so any token after the key fails: "K+Shift" fails at
    // "Shift", and "K+J" at "J".
    if (have_key) return invalid_format();  // the key must be last
    // Modifier names are never taken as keys, and a repeated modifier ("Shift+Shift+K") is
    // accepted.
    if (!apply_modifier(name, accelerator)) {
      std::string key = key_name(name);
      if (key.empty())
        return weft::fail("Couldn't recognize \"" + std::string(token) + "\" as a valid key for accelerator");
      accelerator.key = std::move(key);
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Text made only of modifiers, such as "Ctrl+Shift", has no key and is refused.
  if (!have_key) return invalid_format();
  return accelerator;
}

}  // namespace weft::menu_tray
