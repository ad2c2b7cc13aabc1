// The OS facts, the version read from os-release, the facts script and the language name.

#include <gtest/gtest.h>

#include "os/os_facts.hpp"

namespace weft::os {
namespace {

TEST(OsFacts, VersionComesFromVersionIdOfOsRelease) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12"},
      {"NAME=Fedora\nVERSION_ID=39\n", "39"},
      {"VERSION_ID='22.04'\r\n", "22.04"},
      {"VERSION_ID=\"1\\\"2\"\n", "1\"2"},                        // an escaped quote
      {"NAME=x\nXVERSION_ID=3\n", "Unknown"},                     // only a whole key counts
      {"PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\n", "Unknown"},  // no version: a rolling release
      {"VERSION_ID=\n", "Unknown"},
      {std::nullopt, "Unknown"},                                  // no os-release at all
  };
  for (const auto& [text, version] : cases) {
    SCOPED_TRACE(text.value_or("<none>"));
    EXPECT_EQ(version_from_os_release(text), version);
  }
}

TEST(OsFacts, TheLinuxValuesWithTheMachineName) {
  const OsFacts facts = os_facts_for("VERSION_ID=\"12\"\n", "x86_64");
  EXPECT_EQ(facts.eol, "\n");
  EXPECT_EQ(facts.os_type, "linux");
  EXPECT_EQ(facts.platform, "linux");
  EXPECT_EQ(facts.family, "unix");
  EXPECT_EQ(facts.version, "12");
  EXPECT_EQ(facts.arch, "x86_64");
  EXPECT_EQ(facts.exe_extension, "");
  EXPECT_EQ(os_facts_for(std::nullopt, "aarch64").arch, "aarch64");
}

TEST(OsFacts, ScriptDefinesAFrozenHiddenGlobalWithJsonTexts) {
  OsFacts facts = os_facts_for(std::nullopt, "x86_64");
  facts.version = "1 \"quoted\" </script>";
  const std::string script = os_facts_script(facts);
  EXPECT_EQ(script,
            "Object.defineProperty(window, '__WEFT_OS_FACTS__', { value: Object.freeze("
            "{\"eol\":\"\\n\",\"os_type\":\"linux\",\"platform\":\"linux\",\"family\":\"unix\","
            "\"version\":\"1 \\\"quoted\\\" </script>\",\"arch\":\"x86_64\",\"exe_extension\":\"\"}) });");
}

TEST(OsFacts, PreferredLanguageIsTheFirstNameAsLanguageHyphenRegion) {
  using Names = std::vector<std::string>;
  const std::vector<std::pair<Names, std::optional<std::string>>> cases = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, "de-DE"},
      {{"sr_RS@latin", "sr_RS", "sr", "C"}, "sr-RS"},
      {{"fr", "C"}, "fr"},
      {{"pt_BR", "de_DE", "C"}, "pt-BR"},  // the first preference wins
      {{"C"}, std::nullopt},
      {{"C.UTF-8", "C"}, std::nullopt},
      {{"POSIX"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [names, language] : cases) {
    SCOPED_TRACE(names.empty() ? "<empty>" : names.front());
    EXPECT_EQ(preferred_language(names), language);
  }
}

}  // namespace
}  // namespace weft::os
