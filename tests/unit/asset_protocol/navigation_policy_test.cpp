#include <gtest/gtest.h>

#include "asset_protocol/navigation_policy.hpp"

namespace weft::asset_protocol {
namespace {

constexpr LocalUrlStyle kWindowsHttp{LocalUrlForm::HttpHost, false};

TEST(NavigationPolicy, OnlyTheHostOrALocalDocumentOpensTheEmbeddedPages) {
  struct Case {
    const char* url;
    const char* document;
    bool by_host;
    LocalUrlStyle style;
    bool allowed;
  };
  const Case cases[] = {
      // The host's own load of a local window, and the local page going on to its own pages.
      {"weft://localhost/", "", true, kPlatformLocalUrlStyle, true},
      {"weft://localhost/settings.html", "weft://localhost/", false, kPlatformLocalUrlStyle, true},
      {"weft://localhost/frame.html#top", "weft://localhost/index.html?x=1", false, kPlatformLocalUrlStyle, true},
      // Another origin's document, framing a local page or sending its window there.
      {"weft://localhost/", "http://course.localhost:8080/", false, kPlatformLocalUrlStyle, false},
      {"weft://localhost/index.html", "https://learn.tapwren.com/app/index.html", false, kPlatformLocalUrlStyle, false},
      {"WEFT://LOCALHOST/", "https://learn.tapwren.com/", false, kPlatformLocalUrlStyle, false},
      {"weft://other/", "http://127.0.0.1:9000/", false, kPlatformLocalUrlStyle, false},
      {"weft://localhost/", "about:blank", false, kPlatformLocalUrlStyle, false},
      {"weft://localhost/", "", false, kPlatformLocalUrlStyle, false},  // a page-made frame before any document
      // The asset scheme on another host is another origin.
      {"weft://localhost/", "weft://other/", false, kPlatformLocalUrlStyle, false},
      // Pages that are not the embedded ones go anywhere.
      {"https://learn.tapwren.com/app/", "http://course.localhost:8080/", false, kPlatformLocalUrlStyle, true},
      {"ipc://localhost/greet", "http://course.localhost:8080/", false, kPlatformLocalUrlStyle, true},
      {"about:blank", "", false, kPlatformLocalUrlStyle, true},
      // The Windows form: the embedded pages live on http://weft.localhost/.
      {"http://weft.localhost/", "https://learn.tapwren.com/", false, kWindowsHttp, false},
      {"http://weft.localhost/next.html", "http://weft.localhost/", false, kWindowsHttp, true},
      {"http://weft.localhost/", "", true, kWindowsHttp, true},
      {"weft://localhost/", "https://learn.tapwren.com/", false, kWindowsHttp, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_page_navigation_allowed({c.url, c.document, c.by_host}, c.style), c.allowed)
        << c.url << " from " << c.document << (c.by_host ? " (host)" : "");
  }
}

}  // namespace
}  // namespace weft::asset_protocol
