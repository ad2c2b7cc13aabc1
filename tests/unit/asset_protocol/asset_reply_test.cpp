/*
 * Tests that answer_asset_request turns an asset URL into a full response: a status, a body from
 * the asset table, and headers in a fixed order of configured slots, then
 * Access-Control-Allow-Origin taken from the requesting origin, then Content-Type. Most tests
 * serve the app's real embedded assets through one shared context; others use an in-memory table
 * with their own header settings to check slot order, the 500 answer when the root page is
 * missing, and the checks on header values.
 */
#include <gtest/gtest.h>

#include "asset_protocol/asset_reply.hpp"
#include "in_memory_asset_table.hpp"
#include "program/context/application_context.hpp"

namespace weft::asset_protocol {
namespace {

using weft::context::testing::as_string;
using weft::context::testing::AssetFiles;
using weft::context::testing::InMemoryAssetTable;
using Headers = platform::HeaderList;

// Built on first use and shared by every test in this file.
const weft::context::ApplicationContext& context() {
  static const weft::context::ApplicationContext instance = keyloft::context::make_application_context();
  return instance;
}

// Expected bodies are read from the same embedded table that the serving answers from.
std::string unpacked(std::string_view key) { return as_string(*context().assets.get_embedded_asset(key)); }

TEST(AssetReply, SplashPageCarriesTheConfiguredHeadersInOrder) {
  const AssetServing serving = asset_serving(context());
  const auto response = answer_asset_request(serving, "weft://localhost/", "weft://localhost");
  EXPECT_EQ(response.status, 200);
  // The custom client-type entry is sent as Weft-Client with key and value joined by a space;
  // Allow-Origin and Content-Type are added after the configured headers.
  EXPECT_EQ(response.headers, (Headers{{"Access-Control-Expose-Headers", "Weft-Client"},
                                       {"Weft-Client", "client-type weft"},
                                       {"Access-Control-Allow-Origin", "weft://localhost"},
                                       {"Content-Type", "text/html"}}));
  EXPECT_EQ(response.body, unpacked("/index.html"));
}

TEST(AssetReply, RequestUrls) {
  const AssetServing serving = asset_serving(context());
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"weft://localhost/index.html?x=1#top", "/index.html", "text/html"},
      {"weft://localhost/index.html#top?x", "/index.html", "text/html"},
      {"weft://localhost/assets/logo-COcwZZt_.png?v=2", "/assets/logo-COcwZZt_.png", "image/png"},
      {"weft://localhost/assets/index-qxhO_78O.js", "/assets/index-qxhO_78O.js", "text/javascript"},
      {"weft://localhost/assets/rocket-BJolDRZX.gif", "/assets/rocket-BJolDRZX.gif", "image/gif"},
      // Another host below the scheme lacks the local prefix: the splash page.
      {"weft://elsewhere/assets/logo-COcwZZt_.png", "/index.html", "text/html"},
      {"weft://localhost.example/assets/logo-COcwZZt_.png", "/index.html", "text/html"},
  };
  // For every case Content-Type is the last header, so only that one is compared against the
  // expected type.
  for (const auto& [url, key, mime] : cases) {
    const auto response = answer_asset_request(serving, url, "weft://localhost");
    EXPECT_EQ(response.status, 200) << url;
    EXPECT_EQ(response.body, unpacked(key)) << url;
    ASSERT_FALSE(response.headers.empty());
    EXPECT_EQ(response.headers.back(), (std::pair<std::string, std::string>{"Content-Type", mime})) << url;
  }
}

TEST(AssetReply, AllowOriginIsTheRequestingWebViewsOrigin) {
  const AssetServing serving = asset_serving(context());
  const auto response = answer_asset_request(serving, "weft://localhost/assets/logo-COcwZZt_.png",
                                             "https://course.localhost:18443");
  // Allow-Origin echoes the requester's origin, port included, rather than the asset host.
  ASSERT_EQ(response.headers.size(), 4u);
  EXPECT_EQ(response.headers[2], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                      "https://course.localhost:18443"}));
}

// Slots come out in a fixed order, whatever order the fields are set in: credentials, methods,
// content-type options, then the custom header; rendered() gives the list that the serving uses,
// with methods joined by a comma and a space.
TEST(AssetReply, EveryConfiguredSlotInSlotOrder) {
  weft::context::HeaderSettings headers;
  headers.custom = weft::context::HeaderMap{{"client-type", "weft"}};
  headers.x_content_type_options = std::string("nosniff");
  headers.access_control_allow_methods = std::vector<std::string>{"GET", "POST"};
  headers.access_control_allow_credentials = std::string("true");
  InMemoryAssetTable assets(AssetFiles{{"/index.html", "<p>root</p>"}});
  const AssetServing serving{&assets.table(), headers.rendered()};
  const auto response = answer_asset_request(serving, "weft://localhost/", "weft://localhost");
  EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Credentials", "true"},
                                       {"Access-Control-Allow-Methods", "GET, POST"},
                                       {"X-Content-Type-Options", "nosniff"},
                                       {"Weft-Client", "client-type weft"},
                                       {"Access-Control-Allow-Origin", "weft://localhost"},
                                       {"Content-Type", "text/html"}}));
}

// Without /index.html the root page and every request that falls back to it, including another
// host's URL, answer 500 with a plain-text body; the configured headers are left out and
// Content-Type comes before Allow-Origin, unlike a success, while an asset that exists is still
// served.
TEST(AssetReply, MissingRootPageIs500WithoutConfiguredHeaders) {
  InMemoryAssetTable assets(AssetFiles{{"/assets/app.js", "export {};"}});
  const AssetServing serving{&assets.table(), {{"Weft-Client", "client-type weft"}}};
  for (const char* url : {"weft://localhost/", "weft://localhost/index.html", "weft://other/"}) {
    const auto response = answer_asset_request(serving, url, "weft://localhost");
    EXPECT_EQ(response.status, 500) << url;
    EXPECT_EQ(response.headers, (Headers{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "weft://localhost"}}));
    EXPECT_EQ(response.body, "asset not found: index.html");
  }
  EXPECT_EQ(answer_asset_request(serving, "weft://localhost/assets/app.js", "weft://localhost").status, 200);
}

// A value holding LF, CR, DEL or another control byte turns the whole answer into a 500 that names
// the header, while a tab is accepted.
TEST(AssetReply, HeaderValueWithAControlCharacterIs500) {
  InMemoryAssetTable assets(AssetFiles{{"/index.html", "<p>root</p>"}});
  for (const char* value : {"a\nb", "a\rb", "a\x7f", "\x01"}) {
    const AssetServing serving{&assets.table(), {{"Weft-Client", value}}};
    const auto response = answer_asset_request(serving, "weft://localhost/", "weft://localhost");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "invalid value for the response header `Weft-Client`");
  }
  const AssetServing tab{&assets.table(), {{"Weft-Client", "a\tb"}}};
  EXPECT_EQ(answer_asset_request(tab, "weft://localhost/", "weft://localhost").status, 200);
}

}  // namespace
}  // namespace weft::asset_protocol
