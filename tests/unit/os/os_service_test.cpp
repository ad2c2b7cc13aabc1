// The OS service's commands and its page script.

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "os/os_service.hpp"

namespace weft::os {
namespace {

using testing::RecordedCall;

TEST(OsService, HostnameAnswersTheSystemsHostName) {
  testing::FakeApp fake;
  OsService service(os_facts_for(std::nullopt, "x86_64"));
  RecordedCall call("hostname", nlohmann::json::object());
  ASSERT_TRUE(service.handle_command(fake.app, call.invocation));
  ASSERT_TRUE(call.ok());
  char expected[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  EXPECT_EQ(call.value(), nlohmann::json(std::string(expected)));
}

TEST(OsService, LocaleFollowsTheUsersLanguageSettings) {
  // GLib reads the language settings again whenever they change.
  const char* saved_language = std::getenv("LANGUAGE");
  std::string saved = saved_language ? saved_language : "";
  testing::FakeApp fake;
  OsService service(os_facts_for(std::nullopt, "x86_64"));
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {"de_DE.UTF-8", "de-DE"}, {"pt_BR:de_DE", "pt-BR"}, {"C", nullptr}};
  for (const auto& [setting, answer] : cases) {
    SCOPED_TRACE(setting);
    setenv("LANGUAGE", setting.c_str(), 1);
    RecordedCall call("locale", nlohmann::json::object());
    ASSERT_TRUE(service.handle_command(fake.app, call.invocation));
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call.value(), answer);
  }
  if (saved_language) setenv("LANGUAGE", saved.c_str(), 1);
  else unsetenv("LANGUAGE");
}

TEST(OsService, FactsHaveNoCommandsOfTheirOwn) {
  testing::FakeApp fake;
  OsService service(os_facts_for(std::nullopt, "x86_64"));
  for (const char* command : {"platform", "version", "os_type", "family", "arch", "exe_extension"}) {
    SCOPED_TRACE(command);
    RecordedCall call(command, nlohmann::json::object());
    EXPECT_FALSE(service.handle_command(fake.app, call.invocation));
    EXPECT_FALSE(call.answered());
  }
}

TEST(OsService, PageScriptPublishesTheFactsItWasBuiltWith) {
  const OsFacts facts = os_facts_for("VERSION_ID=7\n", "riscv64");
  OsService service(facts);
  EXPECT_EQ(service.page_init_script(), os_facts_script(facts));
  EXPECT_NE(service.page_init_script()->find("\"riscv64\""), std::string::npos);
}

}  // namespace
}  // namespace weft::os
