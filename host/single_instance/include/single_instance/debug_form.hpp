#pragma once
// The debug form of texts, as the second-instance line shows the argument list.

#include <span>
#include <string>
#include <string_view>

namespace weft::single_instance {

// One text in double quotes. Inside them a double quote and a backslash get a backslash before
// them; tab, carriage return, line feed and NUL are written \t, \r, \n and \0; combining marks
// and characters that are not printable are written \u{...} with their code point in lower-case
// hexadecimal; every other character, non-ASCII ones included, stands as it is. Ill-formed UTF-8
// shows as U+FFFD.
std::string debug_form(std::string_view text);

// A list of texts: "[" + the quoted elements separated by ", " + "]", "[]" when empty.
std::string debug_form(std::span<const std::string> texts);

}  // namespace weft::single_instance
