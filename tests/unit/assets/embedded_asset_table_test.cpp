/*
 * Tests EmbeddedAssetTable's lookup, unpacking, iteration and CSP-hash reading against a table
 * that InMemoryAssetTable builds from three files: a small page, a 100,000-byte noisy script and
 * an empty file. Each test reads the fixture's table(). The damage tests first swap stored bytes
 * through replace_stored_bytes, which re-points the borrowed entries, so the next table() call
 * sees the change. Unknown keys and damaged or mis-sized streams must give an empty result without
 * disturbing other entries. Two tests stand alone: one on a default-built empty table and one on
 * the csp_sha256_source encoding.
 */
#include <gtest/gtest.h>

#include <random>

#include "in_memory_asset_table.hpp"

namespace weft::context {
namespace {

using testing::as_bytes;
using testing::as_string;
using testing::InMemoryAssetTable;

// Makes the same pseudo-random text on every run because the seed is fixed, so compressed sizes
// and any failure reproduce.
std::string noisy_content(size_t size) {
  std::mt19937 random(12345);
  std::string out(size, '\0');
  // Each byte is one of 64 characters from ' ' (32) to '_' (95). For example, a draw of 70 gives
  // 70 % 64 + 32 = 38, which is '&'. The small alphabet lets brotli shrink the text, and the
  // randomness keeps it from collapsing to a few bytes.
  for (auto& c : out) c = static_cast<char>(random() % 64 + ' ');  // compressible, but not trivially
  return out;
}

class EmbeddedAssetTableTest : public ::testing::Test {
 protected:
  const std::string page_ = "<!DOCTYPE html><html><body>card</body></html>";
  const std::string large_ = noisy_content(100'000);  // many 4,096-byte rounds in and out
  InMemoryAssetTable assets_{{{"/index.html", page_}, {"/assets/app.js", large_}, {"/empty.txt", ""}},
                             {{CspKind::Script, "'sha256-script'"}},
                             {{"/index.html", {{CspKind::Style, "'sha256-style'"}}}}};
};

// Both roads: straight into a buffer of the size in the side table, and through the work buffers
// for a table without one; as bytes and as a reply body.
TEST_F(EmbeddedAssetTableTest, ExactKeysUnpackToTheirContent) {
  // The first pass reads with the recorded unpacked sizes. The second pass drops them first, which
  // rebuilds the table's spans before any lookup.
  for (const bool with_sizes : {true, false}) {
    if (!with_sizes) assets_.drop_unpacked_sizes();
    const EmbeddedAssetTable& table = assets_.table();
    for (const auto& [key, content] : {std::pair{"/index.html", page_}, {"/assets/app.js", large_}, {"/empty.txt", ""}}) {
      auto bytes = table.get_embedded_asset(key);
      ASSERT_TRUE(bytes) << key << " sizes " << with_sizes;
      EXPECT_EQ(as_string(*bytes), content) << key << " sizes " << with_sizes;
      // The body form must give the same bytes as the byte form for every key, the empty file
      // included.
      auto body = table.get_embedded_asset_body(key);
      ASSERT_TRUE(body) << key << " sizes " << with_sizes;
      EXPECT_EQ(*body, content) << key << " sizes " << with_sizes;
    }
  }
}

TEST_F(EmbeddedAssetTableTest, KeysAreMatchedExactlyWithoutNormalising) {
  const EmbeddedAssetTable& table = assets_.table();
  // Each key differs from a stored one only by case, a slash, a backslash, a dot segment or the
  // missing leading slash. No match is allowed, so lookup must not normalise paths.
  for (const char* key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "//index.html",
                          "/assets\\app.js", "/assets/./app.js", "", "/"})
    EXPECT_FALSE(table.get_embedded_asset(key)) << key;
}

TEST_F(EmbeddedAssetTableTest, DamagedStreamBehavesAsMissing) {
  // This is a copy, not a reference: replace_stored_bytes later overwrites the very slot that
  // stored_bytes refers to.
  const std::vector<uint8_t> intact = assets_.stored_bytes("/assets/app.js");
  const std::vector<std::vector<uint8_t>> damaged = {
      {intact.begin(), intact.begin() + static_cast<long>(intact.size() / 2)},  // truncated in the middle
      {intact.begin(), intact.end() - 1},                                       // last byte missing
      {},                                                                       // nothing at all
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},                                     // not brotli
  };
  // Every damaged form must fail both reads of the script. /index.html must still unpack, so the
  // failure stays with the damaged entry.
  for (const auto& stored : damaged) {
    assets_.replace_stored_bytes("/assets/app.js", stored);
    EXPECT_FALSE(assets_.table().get_embedded_asset("/assets/app.js")) << stored.size() << " bytes";
    EXPECT_FALSE(assets_.table().get_embedded_asset_body("/assets/app.js")) << stored.size() << " bytes";
    EXPECT_TRUE(assets_.table().get_embedded_asset("/index.html"));
  }
}

// A whole stream whose content is shorter or longer than the size beside its entry does not fit
// the buffer made for it: it counts as damaged, not as a cut or padded file.
TEST_F(EmbeddedAssetTableTest, StreamOfAnotherSizeThanRecordedBehavesAsMissing) {
  // Swapping the two streams leaves each a valid brotli stream of the wrong length.
  // /assets/app.js, recorded as 100,000 bytes, now unpacks to the 45-byte page, and /index.html,
  // recorded as 45, now unpacks to 100,000 bytes.
  const std::vector<uint8_t> page_stream = assets_.stored_bytes("/index.html");
  const std::vector<uint8_t> large_stream = assets_.stored_bytes("/assets/app.js");
  assets_.replace_stored_bytes("/assets/app.js", page_stream);
  assets_.replace_stored_bytes("/index.html", large_stream);
  for (const char* key : {"/assets/app.js", "/index.html"}) {
    EXPECT_FALSE(assets_.table().get_embedded_asset(key)) << key;
    EXPECT_FALSE(assets_.table().get_embedded_asset_body(key)) << key;
  }
}

// Items come out in table slot order, which build_perfect_hash_layout chooses, not in the order
// the files were given.
TEST_F(EmbeddedAssetTableTest, IterationYieldsStoredBytesInEntryOrder) {
  const EmbeddedAssetTable& table = assets_.table();
  auto iterator = table.iterate_embedded_assets();
  EXPECT_EQ(iterator.remaining(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto item = iterator.next();
    ASSERT_TRUE(item);
    // map_entries is indexed by slot, so the i-th item must match slot i.
    const EmbeddedAssetEntry& entry = table.asset_map.map_entries[i];
    EXPECT_EQ(item->first, entry.asset_path);
    // Equal data pointers show that the iterator hands out a view of the stored bytes.
    EXPECT_EQ(item->second.data(), entry.stored_bytes.data());  // borrowed, not copied or unpacked
    EXPECT_EQ(item->second.size(), assets_.stored_bytes(entry.asset_path).size());
    // remaining counts down as items are taken: 3 before the first next(), then 2, 1 and 0.
    EXPECT_EQ(iterator.remaining(), 2 - i);
  }
  // An exhausted iterator keeps answering empty and leaves remaining at 0.
  EXPECT_FALSE(iterator.next());
  EXPECT_EQ(iterator.remaining(), 0u);
}

TEST_F(EmbeddedAssetTableTest, CspHashesAreTheGlobalOnesThenThePagesOwn) {
  // Drains the iterator into a vector so that whole sequences, order included, can be compared.
  auto collect = [&](std::string_view key) {
    std::vector<CspHashEntry> out;
    auto iterator = assets_.table().embedded_csp_hashes(key);
    while (auto entry = iterator.next()) out.push_back(*entry);
    return out;
  };
  const CspHashEntry script{CspKind::Script, "'sha256-script'"};
  const CspHashEntry style{CspKind::Style, "'sha256-style'"};
  // Global hashes come first, then the page's own. A key with no page entry, such as the script or
  // the path without a slash, gets only the global ones.
  EXPECT_EQ(collect("/index.html"), (std::vector{script, style}));
  EXPECT_EQ(collect("/assets/app.js"), (std::vector{script}));
  EXPECT_EQ(collect("index.html"), (std::vector{script}));
}

TEST(EmbeddedAssetTable, EmptyTableFindsNothing) {
  // A value-initialised table has no entries anywhere; every reader must cope with zero of them.
  const EmbeddedAssetTable table{};
  EXPECT_FALSE(table.get_embedded_asset("/index.html"));
  EXPECT_EQ(table.iterate_embedded_assets().remaining(), 0u);
  EXPECT_FALSE(table.embedded_csp_hashes("/index.html").next());
}

TEST(AssetEncoding, CspSourceIsTheBase64OfTheSha256Digest) {
  // SHA-256("abc") = ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad.
  EXPECT_EQ(csp_sha256_source(as_bytes("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // The length is fixed whatever the input: 8 characters for "'sha256-", 44 for the base64 of a
  // 32-byte digest, and 1 for the closing quote, 53 in all.
  EXPECT_EQ(csp_sha256_source({}).size(), 53u);
}

}  // namespace
}  // namespace weft::context
