// The test variant's context resolves the same documents with its own remote URL patterns.

#include <gtest/gtest.h>

#include "real_authority.hpp"

namespace weft::access {
namespace {

using testing::real_authority;

// A remote webview calling the window minimize command is allowed only from matching origins. The
// course host must use https, and any port or no port is accepted. Bare localhost, plain http, an
// unlisted host, and the fixed public host on a non-default port are all refused.
TEST(TestVariantDecision, TheCourseDomainIsLoopbackOnAnyPort) {
  const AccessAuthority& authority = real_authority();
  auto allowed = [&](const char* url) {
    return authority.decide("plugin:window|minimize", "remoteWebview", "remoteWebview", CallerOrigin::remote(url)).has_value();
  };
  EXPECT_TRUE(allowed("https://course.localhost:18443"));
  EXPECT_TRUE(allowed("https://course.localhost:40001/app/index.html"));
  EXPECT_TRUE(allowed("https://course.localhost"));
  EXPECT_TRUE(allowed("https://www.corvandel.com"));
  EXPECT_FALSE(allowed("https://localhost:18443"));
  EXPECT_FALSE(allowed("http://course.localhost:18443"));
  EXPECT_FALSE(allowed("https://learn.tapwren.com"));
  EXPECT_FALSE(allowed("https://www.corvandel.com:8443"));

  // The third command scope's allow list has three URL patterns, and its second is the loopback
  // pattern. The authority's table is expected to allow 203 commands in total.
  const auto& scope = authority.table().command_scopes.at(2).allow;
  ASSERT_EQ(scope.size(), 3u);
  EXPECT_EQ(scope[1].at("url"), "https://*.localhost:*/*");
  EXPECT_EQ(authority.table().allowed_commands.size(), 203u);
}

}  // namespace
}  // namespace weft::access
