/*
 * Builds and reads the text that a second launch sends: the working directory followed by the
 * arguments, joined by "|" and ended by a NUL. The guard names are the identifier with fixed
 * suffixes.
 */
#include "base/text.hpp"
#include "single_instance/handover.hpp"

#include "single_instance/utf8.hpp"

namespace weft::single_instance {

GuardNames guard_names(std::string_view identifier) {
  const std::string base(identifier);
  return {base + "-sic", base + "-siw", base + "-sim"};
}

std::string make_handover_text(std::string_view working_directory, std::span<const std::string> arguments) {
  std::string text(working_directory);
  text.push_back('|');
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text.push_back('|');
    text.append(arguments[i]);
  }
  text.push_back('\0');
  return text;
}

HandOver read_handover_text(std::string_view bytes) {
  // With no NUL the position is npos, and substr then takes every byte.
  const size_t nul = bytes.find('\0');
  const std::string text = weft::utf8_lossy(bytes.substr(0, nul));

  HandOver result;
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t bar = text.find('|', start);
    // For example "/home|a||b" gives cwd "/home" and the arguments "a", "" and "b"; an argument
    // that itself contains "|" comes back as two arguments.
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first)
      result.cwd = std::move(piece);
    else
      result.args.push_back(std::move(piece));
    first = false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return result;
}

}  // namespace weft::single_instance
