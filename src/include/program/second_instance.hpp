#pragma once
// The program's side of a second launch: the line on standard output and the payload of the
// "single-instance" event. on_second_instance itself is declared in program/run.hpp.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keyloft {

// What the first copy announces to its pages: the second launch's arguments (program path first)
// and its working directory.
struct SecondInstancePayload {
  std::vector<std::string> args;
  std::string cwd;
};

// Compact JSON, members in this order: {"args":[...],"cwd":"..."}. Strings escape the quotation
// mark and the reverse solidus with a reverse solidus, write backspace, tab, line feed, form feed
// and carriage return as \b \t \n \f \r and every other control character below U+0020 as \u00xx;
// everything else ("/" and non-ASCII included) stands as it is, in UTF-8.
std::string serialize_second_instance_payload(const SecondInstancePayload& payload);

// The identity's name, ", ", the arguments in the debug form of a list of texts, ", ", the working
// directory as it is, and a line feed.
std::string second_instance_line(std::string_view name, std::span<const std::string> args, std::string_view cwd);

}  // namespace keyloft
