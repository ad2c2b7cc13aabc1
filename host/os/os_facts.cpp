/*
 * Gathers Linux facts for pages. read_os_facts reads os-release, from /etc or else /usr/lib, plus
 * uname's machine name. os_facts_for fills an OsFacts in which only version and arch vary, and
 * os_facts_script turns that record into a page script that defines a frozen global. host_name and
 * user_preferred_language are read afresh on each call instead.
 */
#include "os/os_facts.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace weft::os {

namespace {

std::optional<std::string> read_text_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// An os-release value: unquoted, or in single or double quotes with backslash escapes.
std::string unquote(std::string_view value) {
  // A value without a matching quote at each end comes back unchanged; a double-quoted "22.04"
  // gives 22.04.
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
    return std::string(value);
  const char quote = value.front();
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Only inside double quotes does a backslash escape: it is dropped and the next character
    // kept. A backslash at the very end is kept, and single quotes take every character literally.
    if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

}  // namespace

// The first VERSION_ID with a non-empty value wins. VERSION_ID="" is skipped and later lines are
// still searched, and no file or no usable line gives "Unknown".
std::string version_from_os_release(const std::optional<std::string>& os_release) {
  constexpr std::string_view kKey = "VERSION_ID=";
  if (os_release) {
    std::istringstream lines(*os_release);
    std::string line;
    while (std::getline(lines, line)) {
      // Strips CR so files with CRLF endings still match and unquote still finds the closing quote
      // last.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.starts_with(kKey)) continue;
      std::string version = unquote(std::string_view(line).substr(kKey.size()));
      if (!version.empty()) return version;
    }
  }
  return "Unknown";
}

// An empty machine name, which is what a failed uname leaves, becomes "unknown".
OsFacts os_facts_for(const std::optional<std::string>& os_release, std::string_view machine) {
  return OsFacts{
      .eol = "\n",
      .os_type = "linux",
      .platform = "linux",
      .family = "unix",
      .version = version_from_os_release(os_release),
      .arch = machine.empty() ? std::string("unknown") : std::string(machine),
      .exe_extension = "",
  };
}

OsFacts read_os_facts() {
  auto os_release = read_text_file("/etc/os-release");
  if (!os_release) os_release = read_text_file("/usr/lib/os-release");
  utsname names{};
  std::string machine;
  if (uname(&names) == 0) machine = names.machine;
  return os_facts_for(os_release, machine);
}

std::string os_facts_script(const OsFacts& facts) {
  nlohmann::ordered_json record = {
      {"eol", facts.eol},         {"os_type", facts.os_type}, {"platform", facts.platform},
      {"family", facts.family},   {"version", facts.version}, {"arch", facts.arch},
      {"exe_extension", facts.exe_extension},
  };
  // Invalid UTF-8 in a fact is replaced instead of making dump throw. The property is defined
  // without writable or configurable and the object is frozen, so page code cannot alter or
  // replace the facts.
  return "Object.defineProperty(window, '__WEFT_OS_FACTS__', { value: Object.freeze(" +
         record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + ") });";
}

// Only the first name counts: en_US.UTF-8 gives en-US. C, POSIX or an empty remainder mean no
// preference.
std::optional<std::string> preferred_language(const std::vector<std::string>& locale_names) {
  if (locale_names.empty()) return std::nullopt;
  std::string name = locale_names.front();
  // "de_DE.UTF-8@euro": the encoding and the modifier are no part of the language name.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

weft::Result<std::string> host_name() {
  // The buffer is zeroed and its last byte is withheld from gethostname, so the name stays
  // NUL-terminated even when truncated.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) {
    // errno is saved before strerror and the string building can change it.
    const int code = errno;
    return weft::fail(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
  }
  return std::string(buffer);
}

std::optional<std::string> user_preferred_language() {
  std::vector<std::string> names;
  // GLib's list ends at a null entry; a null list gives no names and so no language.
  for (const char* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
  return preferred_language(names);
}

}  // namespace weft::os
