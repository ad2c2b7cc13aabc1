#pragma once
// The facts about the operating system that every page finds in its OS facts global, read once
// when the OS service is built, and the script that publishes them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace weft::os {

struct OsFacts {
  std::string eol;
  std::string os_type;
  std::string platform;
  std::string family;
  std::string version;
  std::string arch;
  std::string exe_extension;
};

// The facts of the running system: this platform's fixed values, the version from os-release
// and the machine's architecture.
OsFacts read_os_facts();

// The facts for an os-release document (null when none could be read) and a machine name as
// uname reports it.
OsFacts os_facts_for(const std::optional<std::string>& os_release, std::string_view machine);

// The VERSION_ID of an os-release document (its quotes and escapes removed), or "Unknown" when
// there is no document or no such line.
std::string version_from_os_release(const std::optional<std::string>& os_release);

// The page script that defines the OS facts global `__WEFT_OS_FACTS__`: a frozen record of the
// seven texts, as a read-only, hidden, fixed property of the window.
std::string os_facts_script(const OsFacts& facts);

// The first of the user's preferred display languages, as language, hyphen, region ("de-DE"),
// from a list of locale names in order of preference ("de_DE.UTF-8", "de_DE", "de", "C"); none
// when the first is the C locale or the list is empty.
std::optional<std::string> preferred_language(const std::vector<std::string>& locale_names);

// The computer's host name, or the system's error text and " (os error " number ")".
weft::Result<std::string> host_name();

// The preferred display language of this process's user (from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG, as GLib reads them), or none.
std::optional<std::string> user_preferred_language();

}  // namespace weft::os
