/*
 * Tests get_page_asset and its helpers: percent decoding, lossy UTF-8 repair and the building of
 * asset keys, then the lookup that tries the key, its fallbacks and finally the root page. The
 * app's real embedded assets check request paths and the types they are served with; an in-memory
 * table checks the order of fallbacks, that HTML is repaired while other assets are served byte
 * for byte, and that a missing or unreadable root page is reported as not found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "asset_protocol/page_asset.hpp"
#include "program/context/application_context.hpp"
#include "in_memory_asset_table.hpp"

namespace weft::asset_protocol {
namespace {

using weft::context::testing::as_string;
using weft::context::testing::AssetFiles;
using weft::context::testing::InMemoryAssetTable;

const weft::context::ApplicationContext& context() {
  static const weft::context::ApplicationContext instance = keyloft::context::make_application_context();
  return instance;
}

// A missing key gives the text (missing), so the comparison fails with readable output instead of
// dereferencing nothing.
std::string unpacked(std::string_view key) {
  auto bytes = context().assets.get_embedded_asset(key);
  return bytes ? as_string(*bytes) : std::string("(missing)");
}

// Only a % followed by two hex digits, in either case, is decoded; anything else is copied as is
// and scanning resumes at the next byte, so %%41 gives %A.
TEST(PageAsset, PercentDecoding) {
  const std::pair<const char*, std::string> cases[] = {
      {"/assets/index%2DqxhO_78O.js", "/assets/index-qxhO_78O.js"},
      {"/a%5cb%5C", "/a\\b\\"},
      {"%41%7a", "Az"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%00", std::string(1, '\0')},
      {"%C3%A9", "\xC3\xA9"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percent_decode(text), decoded) << text;
}

// Each maximal invalid part becomes one U+FFFD (EF BF BD): a truncated sequence gives one, but
// bytes that can never start or continue a valid sequence, such as an overlong lead, a surrogate
// or a value above U+10FFFF, give one each.
TEST(PageAsset, Utf8RepairReplacesEachMaximalInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x9A\x80", "\xF0\x9F\x9A\x80"},                 // a valid four-byte sequence
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                             // cut short: one replacement
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong lead: each byte alone
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate is not UTF-8
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& [bytes, repaired] : cases) EXPECT_EQ(utf8_lossy(bytes), repaired);
}

// Backslashes become slashes, empty and . segments are dropped, .. is kept, and a leading slash is
// added unless the path begins with a drive letter or a UNC or verbatim prefix, which keeps its
// own form.
TEST(PageAsset, KeyForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"assets/index-qxhO_78O.js", "/assets/index-qxhO_78O.js"},
      {"assets\\index-qxhO_78O.js", "/assets/index-qxhO_78O.js"},
      {"assets//index-qxhO_78O.js", "/assets/index-qxhO_78O.js"},
      {"assets/./index-qxhO_78O.js", "/assets/index-qxhO_78O.js"},
      {"assets/../index.html", "/assets/../index.html"},
      {"", "/"},
      {"/", "/"},
      {"a/", "/a"},
      {"C:\\pages\\index.html", "C:/pages/index.html"},
      {"C:index.html", "C:index.html"},
      {"\\\\server\\share\\index.html", "\\\\server\\share/index.html"},
      {"\\\\?\\C:\\x", "\\\\?\\C:/x"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(make_asset_key(path), key) << path;
}

struct ServedCase {
  const char* path;
  const char* key;
  const char* mime;
};

// A path is decoded and keyed, then tried as is, with .html added, or as a folder's index.html,
// before it falls back to /index.html; case matters, and /missing.svg gets the root page's bytes
// with the svg type because that extension wins.
TEST(PageAsset, RequestPathsOfTheSplashPage) {
  const ServedCase cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"/assets/index-qxhO_78O.js", "/assets/index-qxhO_78O.js", "text/javascript"},
      {"/assets/index%2DqxhO_78O.js", "/assets/index-qxhO_78O.js", "text/javascript"},
      {"/assets%5Cindex-qxhO_78O.js", "/assets/index-qxhO_78O.js", "text/javascript"},
      {"/assets/logo-COcwZZt_.png", "/assets/logo-COcwZZt_.png", "image/png"},
      {"/assets/rocket-BJolDRZX.gif", "/assets/rocket-BJolDRZX.gif", "image/gif"},
      {"/missing.png", "/index.html", "text/html"},
      {"/missing.svg", "/index.html", "image/svg+xml"},
      {"/js", "/index.html", "text/html"},
      {"/ASSETS/LOGO-COCWZZT_.PNG", "/index.html", "text/html"},
      {"/../index.html", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const auto asset = get_page_asset(context().assets, c.path);
    ASSERT_TRUE(asset) << c.path << ": " << asset.error().message;
    EXPECT_EQ(asset->bytes, unpacked(c.key)) << c.path;
    EXPECT_EQ(asset->mime_type, c.mime) << c.path;
    EXPECT_FALSE(asset->content_security_policy);
  }
}

// Lookups go in this order: the exact key, then the key plus .html, then the folder's index.html,
// then the root page; /docs is answered by itself even though the other two forms also exist.
TEST(PageAsset, FallbacksInOrder) {
  InMemoryAssetTable assets(AssetFiles{{"/docs", "docs itself"},
                             {"/docs.html", "<p>docs page</p>"},
                             {"/docs/index.html", "<p>docs folder</p>"},
                             {"/guide/index.html", "<p>guide folder</p>"},
                             {"/index.html", "<p>root</p>"}});
  const std::pair<const char*, const char*> cases[] = {
      {"/docs", "docs itself"},
      {"/docs.html", "<p>docs page</p>"},
      {"/guide", "<p>guide folder</p>"},
      {"/guide/", "<p>guide folder</p>"},
      {"/elsewhere", "<p>root</p>"},
  };
  for (const auto& [path, content] : cases) {
    const auto asset = get_page_asset(assets.table(), path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, content) << path;
  }
}

// \xE9 alone is invalid UTF-8, so the HTML page gets a replacement character, while the .bin asset
// keeps the byte and is typed application/octet-stream.
TEST(PageAsset, HtmlIsRepairedToUtf8AndOtherAssetsAreServedByteForByte) {
  InMemoryAssetTable assets(AssetFiles{{"/index.html", "<p>caf\xE9</p>"}, {"/raw.bin", "caf\xE9"}});
  const auto page = get_page_asset(assets.table(), "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, "<p>caf\xEF\xBF\xBD</p>");
  const auto raw = get_page_asset(assets.table(), "/raw.bin");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->bytes, "caf\xE9");
  EXPECT_EQ(raw->mime_type, "application/octet-stream");
}

// replace_stored_bytes leaves /index.html unreadable, so every lookup that ends at the root page
// reports not found with the decoded path and no slashes (index.html for /), while other assets
// are still served.
TEST(PageAsset, NotFoundWhenTheRootPageIsMissingOrDamaged) {
  InMemoryAssetTable assets(AssetFiles{{"/index.html", "<p>root</p>"}, {"/app.js", "export {};"}});
  assets.replace_stored_bytes("/index.html", {0x1b, 0x2a});
  const std::pair<const char*, const char*> cases[] = {
      {"/", "asset not found: index.html"},
      {"/index.html", "asset not found: index.html"},
      {"/nothing/", "asset not found: nothing"},
      {"/a%20b", "asset not found: a b"},
  };
  for (const auto& [path, error] : cases) {
    const auto asset = get_page_asset(assets.table(), path);
    ASSERT_FALSE(asset) << path;
    EXPECT_EQ(asset.error().message, error);
  }
  EXPECT_TRUE(get_page_asset(assets.table(), "/app.js"));
}

}  // namespace
}  // namespace weft::asset_protocol
