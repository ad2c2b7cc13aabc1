#include <gtest/gtest.h>

#include "window/window_creation.hpp"

namespace weft::window {
namespace {

using weft::context::WebviewUrl;

TEST(WindowCreation, LabelRuleAcceptsLettersOfAnyScriptDigitsAndFourMarks) {
  for (const char* label : {"main", "remoteWebview", "a-b/c:d_e", "设置", "Ωmega2"}) EXPECT_TRUE(is_valid_label(label)) << label;
  for (const char* label : {"with space", "dot.ted", "semi;colon", "\xff"}) EXPECT_FALSE(is_valid_label(label)) << label;
}

TEST(WindowCreation, AddressesResolveByKind) {
  struct Case {
    WebviewUrl url;
    std::string expected;
  };
  const Case cases[] = {
      {{WebviewUrl::Kind::App, "index.html"}, "weft://localhost/"},
      {{WebviewUrl::Kind::App, "settings/page.html"}, "weft://localhost/settings/page.html"},
      {{WebviewUrl::Kind::App, "/assets/a.js"}, "weft://localhost/assets/a.js"},
      {{WebviewUrl::Kind::External, "https://learn.tapwren.com/app/index.html"}, "https://learn.tapwren.com/app/index.html"},
      {{WebviewUrl::Kind::CustomProtocol, "weft://localhost/x"}, "weft://localhost/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_webview_url(c.url), c.expected) << c.url.value;

  // The data scheme however it is written: the engine reads the address without the spaces and
  // control characters around it, and without regard to letter case.
  for (const char* text : {"data:text/html,<p>hi</p>", " data:text/html,x", "DATA:text/html,x", "\tData:,x",
                           "  data:,x  ", "\x01" "data:text/plain,x"}) {
    auto data = resolve_webview_url(weft::context::classify_url(text));
    ASSERT_FALSE(data) << text;
    EXPECT_EQ(data.error().message,
              "invalid window url: data URLs are not supported without the `webview-data-url` feature.");
  }
  // Only the scheme counts: an app path or another scheme that merely holds "data:" loads.
  EXPECT_TRUE(resolve_webview_url(weft::context::classify_url("pages/data:x.html")));
  EXPECT_TRUE(resolve_webview_url(weft::context::classify_url("weft://localhost/data:x")));
}

}  // namespace
}  // namespace weft::window
