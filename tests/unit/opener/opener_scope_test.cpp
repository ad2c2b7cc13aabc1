// What "open_url" and "open_path" admit: the program's own scopes, and hand-made entries for the
// program choice, deny entries and the path forms that are judged.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "program/context/application_context.hpp"
#include "fake/fake_platform.hpp"
#include "opener/opener_service.hpp"
#include "shell/app.hpp"

namespace weft::opener {
namespace {

using nlohmann::json;

// The application identifier passed to every check_open_path call in these tests.
constexpr std::string_view kIdentifier = "com.corvandel.app";

// Builds the allow and deny lists from scope values. An entry that does not parse fails the test
// and is left out, so the scope holds only parsed entries.
OpenerScope scope_of(const json& allow, const json& deny = json::array()) {
  OpenerScope scope;
  for (auto [values, out] : {std::pair{&allow, &scope.allow}, std::pair{&deny, &scope.deny}}) {
    for (const auto& value : *values) {
      auto entry = OpenerScopeEntry::from_scope_value(value);
      EXPECT_TRUE(entry) << value.dump();
      if (entry) out->push_back(std::make_shared<const OpenerScopeEntry>(std::move(*entry)));
    }
  }
  return scope;
}

// The scope a page of the program gets for a call of that command from the main window.
OpenerScope program_scope(const std::string& command) {
  // Built once and shared by every call. The application carries no services and is used only for
  // its access decisions.
  static platform::fake::FakePlatform platform;
  static auto app = std::make_shared<shell::App>(shell::AppBuilder{}, keyloft::context::make_application_context(),
                                                 platform, std::vector<std::shared_ptr<shell::Service>>{});
  shell::CommandInvocation invocation;
  // Asks for the grants of "plugin:opener|<command>" as called from the main window's main webview
  // with a local origin. call_scope then turns those grants into the opener scope.
  auto grants = app->context().authority->decide("plugin:opener|" + command, "main", "main",
                                                 weft::access::CallerOrigin::local());
  EXPECT_TRUE(grants) << command;
  if (grants) invocation.grants = *grants;
  auto scope = call_scope(app, invocation);
  EXPECT_TRUE(scope);
  // If any step fails, an empty scope is returned, after the EXPECTs have already failed the test.
  return scope ? *scope : OpenerScope{};
}

TEST(OpenerScope, ProgramScopesAdmitWebMailAndPhoneUrlsOnlyAndNoProgramChoice) {
  const OpenerScope scope = program_scope("open_url");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://learn.tapwren.com/help/", true},
      {"http://example.org", true},
      {"https://", true},
      {"mailto:someone@example.org", true},
      {"tel:+431234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"HTTPS://example.org/", false},  // letter case counts
      {"Mailto:x@example.org", false},
      {" https://example.org", false},  // the whole text must match
      {"", false},
  };
  for (const auto& [url, admitted] : cases) {
    SCOPED_TRACE(url);
    // With no program choice, the URL alone decides.
    auto result = check_open_url(scope, url, std::nullopt);
    EXPECT_EQ(result.has_value(), admitted);
    if (!admitted) {
      // A refusal quotes the URL in full.
      EXPECT_EQ(result.error().message, "Not allowed to open url " + url);
    }
  }
  // The program scope names no program, so any program choice is refused even for an admitted URL,
  // and the message names the program.
  auto with = check_open_url(scope, "https://example.org/", "firefox");
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error().message, "Not allowed to open url https://example.org/ with firefox");
}

TEST(OpenerScope, TheProgramChoiceAdmittedByTheAppMember) {
  // No app member admits only the call without a program choice. true admits any choice or none.
  // false admits nothing. A string admits exactly that program, and only when a program is named.
  const json allow = json::array({
      {{"url", "https://absent/*"}},
      {{"url", "https://any/*"}, {"app", true}},
      {{"url", "https://none/*"}, {"app", false}},
      {{"url", "https://exact/*"}, {"app", "viewer"}},
  });
  const OpenerScope scope = scope_of(allow);
  struct Case {
    std::string url;
    std::optional<std::string> with;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"https://absent/a", std::nullopt, true}, {"https://absent/a", "viewer", false},
      {"https://any/a", std::nullopt, true},    {"https://any/a", "anything", true},
      {"https://none/a", std::nullopt, false},  {"https://none/a", "viewer", false},
      {"https://exact/a", "viewer", true},      {"https://exact/a", "viewer2", false},
      {"https://exact/a", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " with " + c.with.value_or("<none>"));
    EXPECT_EQ(check_open_url(scope, c.url, c.with).has_value(), c.admitted);
  }
}

TEST(OpenerScope, ADenyEntryWinsAndPathEntriesNeverMatchAUrl) {
  const OpenerScope scope = scope_of(json::array({{{"url", "https://*"}}, {{"path", "**"}}}),
                                     json::array({{{"url", "https://bad.example/*"}}, {{"path", "https://*"}}}));
  EXPECT_TRUE(check_open_url(scope, "https://good.example/x", std::nullopt));
  auto denied = check_open_url(scope, "https://bad.example/x", std::nullopt);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message, "Not allowed to open url https://bad.example/x");
  // A deny entry only refuses the program choice it admits.
  const OpenerScope narrow = scope_of(json::array({{{"url", "https://*"}, {"app", true}}}),
                                      json::array({{{"url", "https://*"}, {"app", "bad"}}}));
  // The deny entry's app value "bad" admits only the program "bad", so a call with "good" is not
  // refused by it.
  EXPECT_TRUE(check_open_url(narrow, "https://x/", "good"));
  EXPECT_FALSE(check_open_url(narrow, "https://x/", "bad"));
}

TEST(OpenerScope, EntriesThatAreNotUrlOrPathMapsAreRejected) {
  // A bare string, an empty map, a non-string url, a numeric app and a URL pattern that does not
  // parse are all rejected when the entry is read.
  for (const json& value : {json("https://*"), json::object(), json{{"url", 5}}, json{{"url", "https://*"}, {"app", 1}},
                            json{{"url", "[unclosed"}}}) {
    SCOPED_TRACE(value.dump());
    EXPECT_FALSE(OpenerScopeEntry::from_scope_value(value));
  }
  // A path value is kept as given; it is expanded when a path is judged.
  auto variable = OpenerScopeEntry::from_scope_value(json{{"path", "$RESOURCE/../**"}});
  ASSERT_TRUE(variable);
  EXPECT_EQ(variable->path, "$RESOURCE/../**");
}

class OpenPath : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/keyloft-opener-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    // Canonical, so root carries no links or dots of its own. Patterns built from root's text are
    // then compared with paths in the same form.
    root = std::filesystem::canonical(name);
    std::filesystem::create_directories(root / "public" / "inner");
    std::filesystem::create_directories(root / "secret");
    std::ofstream(root / "public" / "doc.txt") << "x";
    std::ofstream(root / "secret" / "key.txt") << "x";
    // link.txt is an absolute link into the secret folder. relative-link.txt is resolved from its
    // own folder and leads to doc.txt.
    std::filesystem::create_symlink(root / "secret" / "key.txt", root / "public" / "link.txt");
    std::filesystem::create_symlink("doc.txt", root / "public" / "relative-link.txt");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

TEST_F(OpenPath, ProgramScopeAdmitsEveryExistingPathAndRefusesMissingOnes) {
  const OpenerScope scope = program_scope("open_path");
  // The program scope admits a folder, a path with "..", and even a link into the secret folder,
  // as long as the path exists.
  for (const auto& path : {root / "public" / "doc.txt", root / "public", root / "public" / "inner" / ".." / "doc.txt",
                           root / "public" / "link.txt"}) {
    SCOPED_TRACE(path.string());
    EXPECT_TRUE(check_open_path(scope, path.string(), std::nullopt, kIdentifier));
  }
  // A path that does not exist has nothing to open, absolute or relative, and nor has a link
  // that leads nowhere.
  std::filesystem::create_symlink(root / "gone.txt", root / "public" / "dangling.txt");
  // The relative name is expected not to exist in the working folder, so it is refused like the
  // absolute ones.
  for (const std::string& missing : {(root / "missing.txt").string(), std::string("no-such-file-here.txt"),
                                    (root / "public" / "dangling.txt").string()}) {
    auto refused = check_open_path(scope, missing, std::nullopt, kIdentifier);
    ASSERT_FALSE(refused) << missing;
    EXPECT_EQ(refused.error().message, "Not allowed to open path " + missing);
  }
  // The program scope admits no program choice for paths either.
  auto with = check_open_path(scope, (root / "public" / "doc.txt").string(), "viewer", kIdentifier);
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error().message, "Not allowed to open path " + (root / "public" / "doc.txt").string() + " with viewer");
}

TEST_F(OpenPath, DenyAndAllowPatternsJudgeTheLinkTargetOrCanonicalForm) {
  const std::string r = root.string();
  const OpenerScope scope = scope_of(json::array({{{"path", r + "/public/**"}}}), json::array({{{"path", r + "/secret/**"}}}));
  struct Case {
    std::filesystem::path path;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {root / "public" / "doc.txt", true},
      {root / "public" / "relative-link.txt", true},          // a link judged by its target, inside
      {root / "public" / "link.txt", false},                  // a link into the denied folder
      {root / "public" / ".." / "secret" / "key.txt", false},  // ".." is resolved before matching
      {root / "secret" / "key.txt", false},
      {root / "elsewhere.txt", false},                        // matches no allow pattern
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto result = check_open_path(scope, c.path.string(), std::nullopt, kIdentifier);
    EXPECT_EQ(result.has_value(), c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(result.error().message, "Not allowed to open path " + c.path.string());
    }
  }
  // "*" stays inside one folder.
  const OpenerScope shallow = scope_of(json::array({{{"path", r + "/public/*"}}}));
  EXPECT_TRUE(check_open_path(shallow, (root / "public" / "doc.txt").string(), std::nullopt, kIdentifier));
  EXPECT_FALSE(check_open_path(shallow, (root / "public" / "inner" / "x").string(), std::nullopt, kIdentifier));
}

TEST_F(OpenPath, PathValuesWithAVariableStandForItsFolder) {
  // HOME is saved so that it can be restored, or removed again if it was unset, after the test
  // points it at root.
  const char* saved = std::getenv("HOME");
  const std::string home = saved ? saved : "";
  setenv("HOME", root.c_str(), 1);
  const OpenerScope scope = scope_of(json::array({{{"path", "$HOME/../public/**"}}, {{"path", "$NOSUCH/**"}}}),
                                     json::array({{{"path", "$HOME/public/inner/**"}}}));
  EXPECT_TRUE(check_open_path(scope, (root / "public" / "doc.txt").string(), std::nullopt, kIdentifier));
  // The file is made first, so the refusal cannot come from the file being absent.
  std::ofstream(root / "public" / "inner" / "x.txt") << "x";
  EXPECT_FALSE(check_open_path(scope, (root / "public" / "inner" / "x.txt").string(), std::nullopt, kIdentifier))
      << "a deny value with a variable";
  EXPECT_FALSE(check_open_path(scope, (root / "secret" / "key.txt").string(), std::nullopt, kIdentifier))
      << "an unknown variable admits nothing";
  if (saved) setenv("HOME", home.c_str(), 1);
  else unsetenv("HOME");
}

TEST_F(OpenPath, TheProgramChoiceNeedsAnAllowEntryThatAdmitsIt) {
  const std::string r = root.string();
  // The only allow entry names "viewer", so neither a call without a program choice nor any other
  // program is admitted.
  const OpenerScope scope = scope_of(json::array({{{"path", r + "/**"}, {"app", "viewer"}}}));
  const std::string doc = (root / "public" / "doc.txt").string();
  EXPECT_TRUE(check_open_path(scope, doc, "viewer", kIdentifier));
  EXPECT_FALSE(check_open_path(scope, doc, std::nullopt, kIdentifier));
  EXPECT_FALSE(check_open_path(scope, doc, "editor", kIdentifier));
  // scope_of accepts this entry, because path values are kept as given. The pattern is found
  // invalid only when a path is judged, and then the whole call fails.
  const OpenerScope invalid = scope_of(json::array({{{"path", r + "/a**"}}}));
  EXPECT_FALSE(check_open_path(invalid, doc, std::nullopt, kIdentifier)) << "an invalid pattern fails the call";
}

}  // namespace
}  // namespace weft::opener
