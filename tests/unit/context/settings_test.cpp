/*
 * These tests cover the settings pieces that make up an application configuration: rendering a
 * header value from text, a list or a map, rendering header slots in their fixed order, parsing
 * semantic versions, and reading a configuration document. When reading fails, the error message
 * begins with the path of the member at fault.
 */
#include <gtest/gtest.h>

#include "context/settings.hpp"

namespace weft::context {
namespace {

TEST(HeaderValue, RendersTextListAndMap) {
  // A text renders as is. A list is joined with ", ". A map renders each pair as "name value",
  // with pairs joined by "; ". An empty list gives an empty text.
  EXPECT_EQ(render_header_value(HeaderValue(std::string("Weft-Client"))), "Weft-Client");
  EXPECT_EQ(render_header_value(HeaderValue(std::vector<std::string>{"a", "b", "c"})), "a, b, c");
  EXPECT_EQ(render_header_value(HeaderValue(HeaderMap{{"client-type", "weft"}})), "client-type weft");
  EXPECT_EQ(render_header_value(HeaderValue(HeaderMap{{"a", "1"}, {"b", "2"}})), "a 1; b 2");
  EXPECT_EQ(render_header_value(HeaderValue(std::vector<std::string>{})), "");
}

// The slots are set in a different order from the one they render in. The output follows the fixed
// slot order, and the custom map comes last under the name Weft-Client.
TEST(HeaderSettings, RendersPresentSlotsInSlotOrder) {
  HeaderSettings headers;
  headers.custom = HeaderMap{{"client-type", "weft"}};
  headers.x_content_type_options = std::string("nosniff");
  headers.access_control_expose_headers = std::string("Weft-Client");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Access-Control-Expose-Headers", "Weft-Client"},
      {"X-Content-Type-Options", "nosniff"},
      {"Weft-Client", "client-type weft"},
  };
  EXPECT_EQ(headers.rendered(), expected);
}

TEST(SemanticVersion, ParsesReleaseAndPreReleaseForms) {
  auto plain = parse_semantic_version("1.5.2");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->major, 1u);
  EXPECT_EQ(plain->minor, 5u);
  EXPECT_EQ(plain->patch, 2u);
  EXPECT_TRUE(plain->pre_release.empty());
  EXPECT_TRUE(plain->build_metadata.empty());

  // The pre-release and build metadata are split on dots into separate identifiers.
  auto full = parse_semantic_version("1.0.0-alpha.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, (std::vector<std::string>{"alpha", "1"}));
  EXPECT_EQ(full->build_metadata, (std::vector<std::string>{"build", "5"}));
}

TEST(SemanticVersion, RefusesMalformedTexts) {
  // Refused inputs include missing parts, a trailing dot, a leading zero in a core number or in a
  // numeric pre-release identifier, an empty pre-release or metadata part, an empty identifier
  // between dots, and a major number one past the 64-bit maximum.
  for (const char* text : {"", "1", "1.5", "1.5.", "01.5.2", "1.5.x", "1.5.2-", "1.5.2-01", "1.5.2+",
                           "1.5.2-a..b", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

TEST(ApplicationConfig, ReadsSecurityAndBundleSections) {
  // The key withGlobalWeft sets with_global_api. The single custom header renders last, which is
  // why back() is checked.
  auto document = nlohmann::ordered_json::parse(R"({
    "productName": "Keyloft", "version": "1.5.2", "identifier": "com.corvandel.app",
    "app": {"windows": [], "security": {"capabilities": ["a", "b"],
      "headers": {"Weft-Client": {"client-type": "weft"}}, "pattern": {"use": "brownfield"},
      "assetProtocol": {"enable": false, "scope": []}}, "withGlobalWeft": true},
    "build": {"devUrl": "http://localhost:1420/", "frontendDist": "../dist"},
    "bundle": {"active": true, "icon": ["icons/a.png"],
      "windows": {"webviewInstallMode": {"type": "embedBootstrapper", "silent": true}}}
  })");
  auto config = read_application_config(document);
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->app.security.capabilities, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(config->app.security.headers);
  EXPECT_EQ(config->app.security.headers->rendered().back().second, "client-type weft");
  EXPECT_TRUE(config->app.with_global_api);
  EXPECT_EQ(config->bundle.windows.webview_install_mode.kind, WebviewInstallMode::Kind::EmbedBootstrapper);
  EXPECT_TRUE(config->plugins.empty());
}

TEST(ApplicationConfig, RefusesBadValuesNamingTheMember) {
  struct Case { const char* json; const char* expected; };
  // Each refusal names its member: a missing identifier, a version with only two parts, a devUrl
  // with no scheme, an unknown header name, and an unknown install-mode type.
  const Case cases[] = {
      {R"({"version": "1.5.2"})", "identifier: expected a text"},
      {R"({"identifier": "x", "version": "1.5"})", "version: unexpected end of input while parsing patch version number"},
      {R"({"identifier": "x", "build": {"devUrl": "localhost"}})", "build.devUrl: relative URL without a base"},
      {R"({"identifier": "x", "app": {"security": {"headers": {"X-Other": "1"}}}})", "headers: unknown header `X-Other`"},
      {R"({"identifier": "x", "bundle": {"windows": {"webviewInstallMode": {"type": "x"}}}})",
       "bundle.windows.webviewInstallMode: unknown type `x`"},
  };
  for (const auto& c : cases) {
    auto config = read_application_config(nlohmann::ordered_json::parse(c.json));
    ASSERT_FALSE(config) << c.json;
    EXPECT_EQ(config.error().message, c.expected) << c.json;
  }
}

}  // namespace
}  // namespace weft::context
