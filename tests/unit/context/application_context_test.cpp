/*
 * These tests check the context built by make_application_context against the program's
 * configuration: identity and version, the single window, security settings and headers, bundle
 * options, the build variant, and the page service scripts. Each test builds a fresh context, so
 * no state carries over between tests.
 */
#include <gtest/gtest.h>

#include "program/context/application_context.hpp"

namespace keyloft::context {
namespace {

using namespace weft::context;

TEST(ApplicationContext, IdentityAgreesWithTheConfiguration) {
  const ApplicationContext context = make_application_context();
  EXPECT_EQ(context.config.product_name, "Keyloft");
  EXPECT_EQ(context.package.name, "Keyloft");
  ASSERT_EQ(context.config.app.windows.size(), 1u);
  EXPECT_EQ(context.config.app.windows[0].title, "Keyloft");
  // The package name is checked separately because it differs from the product name.
  EXPECT_EQ(context.package.package_name, "keyrove");
  EXPECT_EQ(context.config.version, "1.5.2");
  // The version text and the parsed version must agree, with empty pre-release and build metadata.
  EXPECT_EQ(context.package.version, (SemanticVersion{1, 5, 2, {}, {}}));
  EXPECT_EQ(context.package.authors, "Keyloft");
  EXPECT_EQ(context.package.description, "Keyloft\xEF\xBC\x8C\xE5\x85\x8D\xE8\xB4\xB9\xE6\x89\x93\xE5\xAD\x97\xE7\xBB\x83\xE4\xB9\xA0\xE8\xBD\xAF\xE4\xBB\xB6");
  EXPECT_EQ(context.config.identifier, "com.corvandel.app");
  // No application or tray icon is embedded and no plugins are configured.
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.tray_icon);
  EXPECT_TRUE(context.config.plugins.empty());
}

TEST(ApplicationContext, SplashWindowAndSecurityAsConfigured) {
  const ApplicationContext context = make_application_context();
  const WindowDefinition& main = context.config.app.windows.at(0);
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url.kind, WebviewUrl::Kind::App);
  EXPECT_EQ(main.url.value, "index.html");
  EXPECT_EQ(main.width, 600);
  EXPECT_EQ(main.height, 500);
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.resizable);
  EXPECT_TRUE(main.decorations);
  EXPECT_FALSE(main.shadow);
  EXPECT_FALSE(main.drag_drop_enabled);
  // devtools is an optional bool, so comparing with false requires it to be present and false. An
  // absent value would fail here.
  EXPECT_EQ(main.devtools, false);

  const SecuritySettings& security = context.config.app.security;
  EXPECT_EQ(security.capabilities,
            (std::vector<std::string>{"default-capability", "desktop-capability", "remote-tags-capability"}));
  ASSERT_TRUE(security.headers);
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Expose-Headers", "Weft-Client"}, {"Weft-Client", "client-type weft"}};
  // Rendered headers follow a fixed slot order, with Access-Control-Expose-Headers ahead of the
  // custom header.
  EXPECT_EQ(security.headers->rendered(), headers);
  EXPECT_EQ(security.pattern.kind, PagePattern::Kind::Brownfield);
  EXPECT_FALSE(security.asset_protocol.enabled);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_TRUE(context.config.app.with_global_api);
  EXPECT_EQ(context.config.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(context.config.bundle.icons.size(), 5u);
  EXPECT_EQ(context.config.bundle.windows.webview_install_mode.kind, WebviewInstallMode::Kind::EmbedBootstrapper);
  EXPECT_EQ(context.variant.name, "app");
  EXPECT_EQ(context.variant.course_site_origin, "https://learn.tapwren.com");
}

TEST(ApplicationContext, CarriesTheTenPageServiceScriptsInOrder) {
  const ApplicationContext context = make_application_context();
  ASSERT_TRUE(context.config.app.with_global_api);
  // Script 0 is the only one defining the global object. Scripts 1 to 9 each define one service
  // namespace, in the order of services below.
  ASSERT_EQ(context.service_scripts.size(), 10u);
  EXPECT_NE(context.service_scripts[0].find("window.__WEFT__="), std::string_view::npos);
  const char* services[] = {"autostart", "dialog", "fs", "http", "opener", "os", "process", "store", "updater"};
  for (size_t i = 1; i < 10; ++i) {
    const std::string_view script = context.service_scripts[i];
    EXPECT_NE(script.find("defineServiceNamespace(\"" + std::string(services[i - 1]) + "\""), std::string_view::npos)
        << services[i - 1];
    EXPECT_EQ(script.find("window.__WEFT__="), std::string_view::npos);
  }
  // Every script ends in a newline, so the scripts can be joined end to end.
  for (const auto script : context.service_scripts) EXPECT_EQ(script.back(), '\n');
}

}  // namespace
}  // namespace keyloft::context
