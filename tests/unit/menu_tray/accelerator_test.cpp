/*
 * Tests parse_accelerator, which turns text such as "Ctrl+Shift+K" into modifier flags and one key
 * name. Tokens are split on '+', spaces around them are allowed, and letter case does not matter.
 * Several spellings map to the same modifier or key.
 */
#include "menu_tray/accelerator.hpp"

#include <gtest/gtest.h>

namespace weft::menu_tray {
namespace {

using platform::MenuAccelerator;

TEST(Accelerator, ModifiersFirstThenOneKey) {
  struct Case {
    const char* text;
    MenuAccelerator expected;
  };
  // CmdOrCtrl maps to control and Option to alt. A letter key becomes lower case while F4 keeps
  // its case, and the Key and Digit prefixes are dropped. "=" becomes "equal", ArrowUp becomes
  // "Up", and Numpad7 becomes "KP_7".
  const Case cases[] = {
      {"CmdOrCtrl+Shift+K", {.control = true, .shift = true, .key = "k"}},
      {"alt + f4", {.alt = true, .key = "F4"}},
      {"Super+Option+Digit5", {.alt = true, .super = true, .key = "5"}},
      {"Ctrl+KeyQ", {.control = true, .key = "q"}},
      {"Ctrl+=", {.control = true, .key = "equal"}},
      {"Shift+ArrowUp", {.shift = true, .key = "Up"}},
      {"Escape", {.key = "Escape"}},
      {"Ctrl+Numpad7", {.control = true, .key = "KP_7"}},
      {"F24", {.key = "F24"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// The three refusals are: an empty token (empty text, a trailing '+' or a doubled '+'), a key that
// is not last or no key at all, and an unknown key name. F24 is accepted, F25 is not.
TEST(Accelerator, TheThreeRefusals) {
  EXPECT_EQ(parse_accelerator("Ctrl+").error().message, "Found empty token while parsing accelerator: Ctrl+");
  EXPECT_EQ(parse_accelerator("").error().message, "Found empty token while parsing accelerator: ");
  EXPECT_EQ(parse_accelerator("Ctrl++K").error().message, "Found empty token while parsing accelerator: Ctrl++K");

  const std::string advice =
      "\", an accelerator should have the modifiers first and only one main key at the end, for example: "
      "\"Shift + Alt + K\"";
  for (const char* text : {"K+Ctrl", "A+B", "Ctrl+Shift"})
    EXPECT_EQ(parse_accelerator(text).error().message, "Invalid accelerator format: \"" + std::string(text) + advice);

  EXPECT_EQ(parse_accelerator("Ctrl+Banana").error().message,
            "Couldn't recognize \"Banana\" as a valid key for accelerator");
  EXPECT_EQ(parse_accelerator("F25").error().message, "Couldn't recognize \"F25\" as a valid key for accelerator");
}

}  // namespace
}  // namespace weft::menu_tray
