/*
 * Tests how the base URL is built, how a window's origin is derived and how a request is routed to
 * a registered protocol, both in the platform's own URL style and in the host form over http or
 * https. In the host form a protocol's pages live at http(s)://<protocol>.localhost/, and routing
 * rewrites that prefix back to <protocol>://localhost/.
 */
#include <gtest/gtest.h>

#include "asset_protocol/local_url.hpp"

namespace weft::asset_protocol {
namespace {

// The second field picks https for the host form.
constexpr LocalUrlStyle kWindowsHttp{LocalUrlForm::HttpHost, false};
constexpr LocalUrlStyle kWindowsHttps{LocalUrlForm::HttpHost, true};

TEST(LocalUrl, BaseUrlInEachForm) {
  EXPECT_EQ(app_base_url(), "weft://localhost/");
  EXPECT_EQ(app_base_url(kWindowsHttp), "http://weft.localhost/");
  EXPECT_EQ(app_base_url(kWindowsHttps), "https://weft.localhost/");
}

// An origin is the scheme, host and any non-default port; a local URL is given in the form the
// style chooses, and a data URL gets the opaque origin null.
TEST(LocalUrl, WindowOrigins) {
  struct Case {
    const char* url;
    LocalUrlStyle style;
    const char* origin;
  };
  const Case cases[] = {
      {"weft://localhost/", kPlatformLocalUrlStyle, "weft://localhost"},
      {"weft://localhost/index.html", kPlatformLocalUrlStyle, "weft://localhost"},
      {"weft://localhost/", kWindowsHttp, "http://weft.localhost"},
      {"weft://localhost/", kWindowsHttps, "https://weft.localhost"},
      {"https://learn.tapwren.com/app/index.html", kPlatformLocalUrlStyle, "https://learn.tapwren.com"},
      {"https://course.localhost:18443/app/index.html?x=1", kPlatformLocalUrlStyle, "https://course.localhost:18443"},
      {"https://learn.tapwren.com:443/app/", kWindowsHttp, "https://learn.tapwren.com"},  // default port dropped
      {"http://localhost:1420/", kWindowsHttp, "http://localhost:1420"},
      {"data:text/html,<p>hi</p>", kPlatformLocalUrlStyle, "null"},
      {"data:text/html,<p>hi</p>", kWindowsHttp, "null"},
  };
  for (const auto& c : cases) {
    const auto origin = window_origin(c.url, c.style);
    ASSERT_TRUE(origin) << c.url << ": " << origin.error().message;
    EXPECT_EQ(*origin, c.origin) << c.url;
  }
  // A relative URL has no scheme, so no origin can be derived and an error is returned.
  EXPECT_FALSE(window_origin("index.html"));
}

// The answer is the index of the first protocol whose prefix matches; in the host form only the
// scheme chosen by the https flag counts, and the dot after the protocol name is required, so
// weftx.localhost matches nothing.
TEST(LocalUrl, RoutingToTheFirstMatchingProtocol) {
  const std::string_view protocols[] = {"weft", "ipc"};
  struct Case {
    const char* url;
    LocalUrlStyle style;
    std::optional<size_t> protocol;
    const char* routed;
  };
  const Case cases[] = {
      {"weft://localhost/assets/logo-COcwZZt_.png", kPlatformLocalUrlStyle, 0, "weft://localhost/assets/logo-COcwZZt_.png"},
      {"ipc://localhost/greet", kPlatformLocalUrlStyle, 1, "ipc://localhost/greet"},
      {"https://learn.tapwren.com/", kPlatformLocalUrlStyle, std::nullopt, ""},
      {"http://weft.localhost/assets/logo-COcwZZt_.png", kWindowsHttp, 0, "weft://localhost/assets/logo-COcwZZt_.png"},
      // Every occurrence of the prefix is rewritten, also inside the query.
      {"http://weft.localhost/?next=http://weft.localhost/x", kWindowsHttp, 0, "weft://localhost/?next=weft://localhost/x"},
      {"http://weft.example.com/x", kWindowsHttp, 0, "weft://example.com/x"},
      {"http://ipc.localhost/greet", kWindowsHttp, 1, "ipc://localhost/greet"},
      {"https://weft.localhost/", kWindowsHttp, std::nullopt, ""},
      {"https://weft.localhost/", kWindowsHttps, 0, "weft://localhost/"},
      {"http://weftx.localhost/", kWindowsHttp, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto routed = route_local_request(c.url, protocols, c.style);
    ASSERT_EQ(routed.has_value(), c.protocol.has_value()) << c.url;
    if (!routed) continue;
    EXPECT_EQ(routed->protocol, *c.protocol) << c.url;
    EXPECT_EQ(routed->url, c.routed) << c.url;
  }
}

}  // namespace
}  // namespace weft::asset_protocol
