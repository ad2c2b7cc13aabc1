// The program's own command: "greet" answers with a greeting that names the caller.

#include <string>

#include "bridge/arguments.hpp"
#include "program/run.hpp"

namespace keyloft {

namespace {
// Names the host side of the program in the greeting.
constexpr std::string_view kGreetingSourceWord = "C++";
}  // namespace

bool handle_command(const weft::shell::AppHandle&, weft::shell::CommandInvocation& invocation) {
  if (invocation.command != "greet") return false;
  auto name = weft::bridge::read_argument(invocation, "name", &weft::bridge::to_borrowed_string_value);
  if (!name) {
    invocation.reply.reject_text(name.error().message);
    return true;
  }
  invocation.reply.resolve(nlohmann::json("Hello, " + *name + "! You've been greeted from " +
                                          std::string(kGreetingSourceWord) + "!"));
  return true;
}

}  // namespace keyloft
