/*
 * Checks how the access authority decides a command call from a window, a web view and a caller
 * origin, and which scope values the admitted grants bring. A table of cases runs against the
 * authority built from the program's own access data through real_authority, matching each call's
 * grant count or refusal message. A small table read from inline JSON covers the rules that data
 * leaves out: window and web-view patterns, local and remote grants, deny entries, scope order and
 * how often scope values are converted while threads call at once. UrlEntry and PathEntry are
 * scope types of the kind a command declares; command_scope and global_scope convert values into
 * them through their static from_scope_value.
 */
#include "access/access_authority.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "case_name.hpp"
#include "program/context/application_context.hpp"
#include "real_authority.hpp"

namespace weft::access {
namespace {

using testing::real_authority;

const char* const kLocal = "";  // marks the local origin in the case table

// A string whose first character is the terminator, as kLocal is, gives the local origin. Any
// other text goes to CallerOrigin::remote unchecked, even "not a url", which the refusal cases
// rely on.
CallerOrigin origin_of(const char* url) { return *url ? CallerOrigin::remote(url) : CallerOrigin::local(); }

// One case: the command, a name used as both the window and the web-view label, the caller's
// origin, and how many grant entries should match.
struct DecisionCase {
  const char* command;
  const char* window;
  const char* origin;  // kLocal or the caller's URL
  // Counts matching grants, not capabilities: "plugin:event|listen" from "main" with a local
  // caller expects 7.
  size_t grants;       // 0: refused
};

// Googletest finds this printer through argument-dependent lookup and uses it to show a failing
// case's parameter.
void PrintTo(const DecisionCase& c, std::ostream* os) {
  *os << c.command << " from " << c.window << " " << (*c.origin ? c.origin : "(local)") << ": ";
  if (c.grants == 0) *os << "refused";
  else *os << c.grants << (c.grants == 1 ? " grant" : " grants");
}

class RealDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(RealDecision, AdmitsWithEveryMatchingGrantOrRefuses) {
  const DecisionCase& c = GetParam();
  // The window name is passed as the web-view label too, so web-view patterns in the real data see
  // the same name.
  auto decision = real_authority().decide(c.command, c.window, c.window, origin_of(c.origin));
  if (c.grants == 0) {
    ASSERT_FALSE(decision) << c.command << " from " << c.window << " " << c.origin;
    // A refusal must carry this exact message, built from the command name.
    EXPECT_EQ(decision.error().message, std::string("Command ") + c.command + " not allowed by ACL");
    return;
  }
  ASSERT_TRUE(decision) << c.command << " from " << c.window << " " << c.origin << ": " << decision.error().message;
  EXPECT_EQ(decision->size(), c.grants) << c.command << " from " << c.window << " " << c.origin;
  // Every matching grant must be of the caller's kind. The comparison is true only for kLocal, so
  // local callers match local grants and remote callers match remote ones.
  for (const auto& grant : *decision) EXPECT_EQ(grant.context.is_local(), *c.origin == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealDecision, ::testing::Values(
    // Desktop capability only: one grant per admitted caller, whatever the window.
    DecisionCase{"plugin:window|minimize", "remoteWebview", "https://learn.tapwren.com", 1},
    DecisionCase{"plugin:window|minimize", "main", kLocal, 1},
    DecisionCase{"plugin:window|minimize", "configWebview", "https://www.corvandel.net/settings", 1},
    DecisionCase{"plugin:window|minimize", "anyNewWindow", "https://a.corvandel.com", 1},
    // Default, desktop and (in "main" only) remote-tags.
    DecisionCase{"plugin:window|center", "main", kLocal, 3},
    DecisionCase{"plugin:window|center", "remoteWebview", "https://learn.tapwren.com", 2},
    DecisionCase{"plugin:event|listen", "main", kLocal, 7},
    DecisionCase{"plugin:event|listen", "main", "https://learn.tapwren.com/app/index.html", 7},
    DecisionCase{"plugin:event|listen", "configWebview", "https://learn.tapwren.com", 5},
    DecisionCase{"plugin:app|set_app_theme", "main", kLocal, 2},
    DecisionCase{"plugin:app|set_app_theme", "remoteWebview", kLocal, 1},
    DecisionCase{"plugin:opener|open_url", "remoteWebview", "https://learn.tapwren.com", 2},
    DecisionCase{"plugin:fs|exists", "main", kLocal, 4},
    // Names that pass the table but reach no command, or no registered service.
    DecisionCase{"plugin:updater|check", "main", kLocal, 1},
    DecisionCase{"plugin:updater|download_and_install", "remoteWebview", "https://learn.tapwren.com", 1},
    DecisionCase{"plugin:fs|scope-app-index", "main", kLocal, 1},
    DecisionCase{"plugin:fs|scope-app-recursive", "remoteWebview", "https://learn.tapwren.com", 1},
    // Pages of no configured origin: http, the bare domain, another port, another domain.
    DecisionCase{"plugin:window|minimize", "remoteWebview", "http://learn.tapwren.com", 0},
    DecisionCase{"plugin:window|minimize", "remoteWebview", "https://tapwren.com", 0},
    DecisionCase{"plugin:window|minimize", "remoteWebview", "https://learn.tapwren.com:8443", 0},
    DecisionCase{"plugin:window|minimize", "remoteWebview", "https://learn.tapwren.org", 0},
    DecisionCase{"plugin:event|listen", "remoteWebview", "https://tapwren.com.example", 0},
    DecisionCase{"plugin:event|listen", "remoteWebview", "not a url", 0},
    // Refused for every page.
    DecisionCase{"plugin:opener|reveal_item_in_dir", "main", kLocal, 0},
    DecisionCase{"plugin:opener|reveal_item_in_dir", "remoteWebview", "https://learn.tapwren.com", 0},
    DecisionCase{"plugin:webview|set_webview_focus", "main", kLocal, 0},
    DecisionCase{"plugin:webview|set_webview_focus", "remoteWebview", "https://www.corvandel.com", 0},
    DecisionCase{"plugin:http|fetch", "main", kLocal, 0},
    DecisionCase{"plugin:http|fetch_cancel", "main", kLocal, 0},
    DecisionCase{"plugin:http|fetch_send", "remoteWebview", "https://learn.tapwren.com", 0},
    DecisionCase{"plugin:http|fetch_read_body", "remoteWebview", "https://learn.tapwren.com", 0},
    DecisionCase{"plugin:fs|close", "main", kLocal, 0},
    DecisionCase{"plugin:fs|size", "main", kLocal, 0},
    DecisionCase{"plugin:webview|set_webview_size", "main", kLocal, 0},
    DecisionCase{"plugin:app|app_show", "main", kLocal, 0},
    DecisionCase{"plugin:window|Minimize", "main", kLocal, 0},
    DecisionCase{"greet", "main", kLocal, 0}),
    weft::testing_support::case_names([](const DecisionCase& c) {
      // Each case's name joins the command, the window, the origin text (or "local") and the
      // expected outcome, such as "3_grants".
      return std::tuple{std::string(c.command), std::string(c.window), std::string(*c.origin ? c.origin : "local"),
                        c.grants == 0 ? std::string("refused") : std::to_string(c.grants) + (c.grants == 1 ? "_grant" : "_grants")};
    }));

// Scope types as a command would declare them.
struct UrlEntry {
  std::string url;
  // Static and atomic because it counts every conversion on every thread and across tests. The
  // concurrency test reads it before and after its work.
  static inline std::atomic<int> conversions{0};
  // Fails when "url" is missing or not a string. command_scope and global_scope report that
  // failure after the prefix "error deserializing scope: ", as the test below expects.
  static Result<UrlEntry> from_scope_value(const ScopeValue& value) {
    ++conversions;
    auto it = value.find("url");
    if (it == value.end() || !it->is_string()) return fail("missing field `url`");
    return UrlEntry{it->get<std::string>()};
  }
};

struct PathEntry {
  std::string path;
  static Result<PathEntry> from_scope_value(const ScopeValue& value) {
    auto it = value.find("path");
    if (it == value.end() || !it->is_string()) return fail("missing field `path`");
    return PathEntry{it->get<std::string>()};
  }
};

// Gives the url or path of each entry in list order. The if constexpr branch picks the field at
// compile time, so only UrlEntry and PathEntry are handled.
template <class T>
std::vector<std::string> texts(const std::vector<std::shared_ptr<const T>>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if constexpr (std::is_same_v<T, UrlEntry>) out.push_back(entry->url);
    else out.push_back(entry->path);
  }
  return out;
}

TEST(RealScopes, OpenUrlCarriesScopeTwoAndTheOpenersGlobalScope) {
  auto grants = real_authority().decide("plugin:opener|open_url", "remoteWebview", "remoteWebview",
                                        CallerOrigin::remote("https://learn.tapwren.com"));
  ASSERT_TRUE(grants);
  // Scope 2 gives its three URL patterns in table order. The four grants without a scope id add
  // nothing.
  auto scope = real_authority().command_scope<UrlEntry>(*grants);
  ASSERT_TRUE(scope) << scope.error().message;
  EXPECT_EQ(texts(scope->allow), (std::vector<std::string>{"https://*.corvandel.com/*", "https://*.tapwren.com/*",
                                                           "https://*.corvandel.net/*"}));
  EXPECT_TRUE(scope->deny.empty());
  auto global = real_authority().global_scope<UrlEntry>("opener");
  ASSERT_TRUE(global);
  EXPECT_EQ(texts(global->allow), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));

  auto open_path = real_authority().decide("plugin:opener|open_path", "main", "main", CallerOrigin::local());
  ASSERT_TRUE(open_path);
  auto path_scope = real_authority().command_scope<PathEntry>(*open_path);
  ASSERT_TRUE(path_scope);
  EXPECT_EQ(texts(path_scope->allow), std::vector<std::string>{"/**"});

  auto fs_global = real_authority().global_scope<PathEntry>("fs");
  ASSERT_TRUE(fs_global);
  EXPECT_EQ(texts(fs_global->allow), (std::vector<std::string>{"$RESOURCE", "$RESOURCE/**"}));
  // A service with no global scope gives empty lists, not a failure.
  auto none = real_authority().global_scope<PathEntry>("dialog");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
  // An empty grant list converts to empty lists.
  auto unscoped = real_authority().command_scope<PathEntry>({});
  ASSERT_TRUE(unscoped);
  EXPECT_TRUE(unscoped->allow.empty());
}

TEST(RealScopes, ValuesThatDoNotConvertFailTheCall) {
  auto open_path = real_authority().decide("plugin:opener|open_path", "main", "main", CallerOrigin::local());
  ASSERT_TRUE(open_path);
  // open_path's scope values hold "path" and no "url", so converting them as UrlEntry fails the
  // whole call. The fs global scope fails the same way.
  auto scope = real_authority().command_scope<UrlEntry>(*open_path);
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().message, "error deserializing scope: missing field `url`");
  auto global = real_authority().global_scope<UrlEntry>("fs");
  ASSERT_FALSE(global);
  EXPECT_EQ(global.error().message, "error deserializing scope: missing field `url`");
}

// A small table for the rules the program's own data does not exercise.
std::shared_ptr<AccessAuthority> fixture_authority() {
  // A grant with no "remote" serves only local callers, and one with "remote" only pages its
  // pattern matches. "webviews" adds web-view label patterns. "scope" names an id in
  // "commandScopes". "[mc]*" matches names beginning with m or c, so "main" matches and "other"
  // does not.
  auto table = read_access_table(nlohmann::json::parse(R"({
    "allowed": {
      "plugin:x|splash_only": [{"windows": ["main"], "webviews": []}],
      "plugin:x|local_only": [{"windows": ["*"]}],
      "plugin:x|remote_only": [{"windows": ["*"], "remote": "https://*.site.test/*"}],
      "plugin:x|half_denied": [{"windows": ["*"]}, {"windows": ["*"], "remote": "https://*.site.test/*"}],
      "plugin:x|inner_view": [{"windows": ["nomatch"], "webviews": ["inner-?"]}],
      "plugin:x|two_scopes": [{"scope": 7, "windows": ["*"]}, {"windows": ["*"]}, {"scope": 3, "windows": ["[mc]*"]}]
    },
    "denied": {"plugin:x|half_denied": [{"windows": ["nomatch"], "remote": "https://*.site.test/*"}]},
    "commandScopes": {"3": {"allow": [{"url": "three-a"}, {"url": "three-b"}]},
                      "7": {"allow": [{"url": "seven"}], "deny": [{"url": "seven-deny"}]}}
  })"));
  // An empty manifest map, so has_app_manifest reports false.
  return std::make_shared<AccessAuthority>(ManifestMap{}, unwrap(std::move(table)));
}

TEST(FixtureDecision, WindowWebviewAndOriginRules) {
  auto authority = fixture_authority();
  const auto local = CallerOrigin::local();
  const auto remote = CallerOrigin::remote("https://www.site.test/page");
  auto allowed = [&](const char* command, const char* window, const char* webview, const CallerOrigin& origin) {
    return authority->decide(command, window, webview, origin).has_value();
  };
  EXPECT_TRUE(allowed("plugin:x|splash_only", "main", "main", local));
  // splash_only admits only the window "main", with case counted: "Main" is refused.
  EXPECT_FALSE(allowed("plugin:x|splash_only", "remoteWebview", "remoteWebview", local));
  EXPECT_FALSE(allowed("plugin:x|splash_only", "configWebview", "configWebview", local));
  EXPECT_FALSE(allowed("plugin:x|splash_only", "Main", "Main", local));
  EXPECT_TRUE(allowed("plugin:x|local_only", "main", "main", local));
  // local_only has no remote pattern, so a remote caller is refused even in a window it names.
  EXPECT_FALSE(allowed("plugin:x|local_only", "main", "main", remote));
  EXPECT_TRUE(allowed("plugin:x|remote_only", "main", "main", remote));
  EXPECT_FALSE(allowed("plugin:x|remote_only", "main", "main", local));
  // Denied for remote pages (in every window, whatever its deny entries name), open to local ones.
  EXPECT_FALSE(allowed("plugin:x|half_denied", "main", "main", remote));
  EXPECT_TRUE(allowed("plugin:x|half_denied", "main", "main", local));
  // A web-view pattern admits the call although no window pattern matches.
  EXPECT_TRUE(allowed("plugin:x|inner_view", "main", "inner-1", local));
  // "?" stands for exactly one character, so "inner-10" does not match "inner-?".
  EXPECT_FALSE(allowed("plugin:x|inner_view", "main", "inner-10", local));
  EXPECT_FALSE(authority->has_app_manifest());
}

// Matching grants come in table order: scope 7, no scope, scope 3. Their allow lists are joined in
// that order to give seven, three-a, three-b, and the deny list comes from scope 7 alone.
TEST(FixtureDecision, EveryMatchingGrantBringsItsScopeInTableOrder) {
  auto authority = fixture_authority();
  auto grants = authority->decide("plugin:x|two_scopes", "main", "main", CallerOrigin::local());
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 3u);
  auto scope = authority->command_scope<UrlEntry>(*grants);
  ASSERT_TRUE(scope);
  EXPECT_EQ(texts(scope->allow), (std::vector<std::string>{"seven", "three-a", "three-b"}));
  EXPECT_EQ(texts(scope->deny), std::vector<std::string>{"seven-deny"});
  // From another window the third grant does not match, and neither do its scope values.
  auto fewer = authority->decide("plugin:x|two_scopes", "other", "other", CallerOrigin::local());
  ASSERT_TRUE(fewer);
  auto fewer_scope = authority->command_scope<UrlEntry>(*fewer);
  ASSERT_TRUE(fewer_scope);
  EXPECT_EQ(texts(fewer_scope->allow), std::vector<std::string>{"seven"});
}

TEST(FixtureDecision, ScopesAreConvertedOncePerIdAcrossThreads) {
  auto authority = fixture_authority();
  // Read first because conversions is shared with the earlier tests, each of which builds its own
  // authority.
  const int before = UrlEntry::conversions;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads each decide and convert 200 times. Any wrong count or a remote call admitted to
  // local_only bumps failures.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto grants = authority->decide("plugin:x|two_scopes", "main", "main", CallerOrigin::local());
        if (!grants || grants->size() != 3) ++failures;
        // A refusal becomes a failed Result, so the size check below also counts it.
        auto scope = grants ? authority->command_scope<UrlEntry>(*grants) : Result<ScopeLists<UrlEntry>>(fail("refused"));
        if (!scope || scope->allow.size() != 3) ++failures;
        if (authority->decide("plugin:x|local_only", "main", "main", CallerOrigin::remote("https://a.site.test/")))
          ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Scope 7 has two values (allow and deny), scope 3 two: four conversions in all.
  EXPECT_EQ(UrlEntry::conversions - before, 4);
}

TEST(ApplicationContextAuthority, IsBuiltWithTheContext) {
  // The application context must carry an authority holding the real data: 203 allowed commands
  // and 19 manifests.
  const context::ApplicationContext context = keyloft::context::make_application_context();
  ASSERT_TRUE(context.authority);
  EXPECT_EQ(context.authority->table().allowed_commands.size(), 203u);
  EXPECT_EQ(context.authority->manifests().size(), 19u);
  EXPECT_TRUE(context.authority->decide("plugin:tray|new", "main", "main", CallerOrigin::local()));
}

}  // namespace
}  // namespace weft::access
