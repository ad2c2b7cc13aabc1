/*
 * Tests build_perfect_hash_layout, perfect_hash_candidate, displaced_index and PerfectHashMap
 * together. Layouts built from generated keys must give every key its own slot, come out the same
 * from the same keys, refuse a repeated key, and find nothing when empty. NamedEntry, with its
 * free perfect_hash_key function, gives the map an entry type to hold.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "perfect_hash_builder.hpp"

namespace weft::context {
namespace {

struct NamedEntry {
  std::string name;
};
// Returns a view of the entry's name, without copying.
std::string_view perfect_hash_key(const NamedEntry& entry) { return entry.name; }

std::vector<std::string> asset_like_keys(size_t count) {
  std::vector<std::string> keys;
  // Scatters the numbers: i = 2 gives 15838 % 10007 = 5831. Both numbers are prime, so the keys
  // stay distinct for any count below 10007.
  for (size_t i = 0; i < count; ++i) keys.push_back("/assets/file-" + std::to_string(i * 7919 % 10007) + ".js");
  return keys;
}

TEST(PerfectHash, EveryKeyLandsOnItsOwnIndexAndIsFound) {
  for (size_t count : {1u, 2u, 4u, 5u, 6u, 11u, 64u, 300u}) {
    SCOPED_TRACE(count);
    const auto keys = asset_like_keys(count);
    const auto layout = build_perfect_hash_layout(keys);
    ASSERT_TRUE(layout) << layout.error().message;
    // Keys are grouped in fives, one pair per group, rounded up: 11 keys need 3 pairs and 300 keys
    // need 60.
    EXPECT_EQ(layout->displacements.size(), (count + 4) / 5);

    std::vector<NamedEntry> entries(count);
    std::set<size_t> used;
    for (size_t k = 0; k < count; ++k) {
      const size_t index = layout->index_of_key[k];
      ASSERT_LT(index, count);
      EXPECT_TRUE(used.insert(index).second) << "two keys share index " << index;
      // Recomputing the slot from the key and the layout alone must give the slot the builder
      // assigned.
      EXPECT_EQ(perfect_hash_candidate(keys[k], layout->hash_key, layout->displacements, count), index);
      entries[index].name = keys[k];
    }
    const PerfectHashMap<NamedEntry> map{layout->displacements, entries, layout->hash_key};
    for (const auto& key : keys) {
      const NamedEntry* found = map.find(key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->name, key);
      // A key with an extra character, or without its leading slash, must miss, so find compares
      // the stored key rather than trusting the slot.
      EXPECT_EQ(map.find(key + "x"), nullptr);
      EXPECT_EQ(map.find(key.substr(1)), nullptr);
    }
  }
}

TEST(PerfectHash, SameKeysGiveTheSameLayout) {
  const auto keys = asset_like_keys(20);
  const auto first = build_perfect_hash_layout(keys);
  const auto second = build_perfect_hash_layout(keys);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->hash_key, second->hash_key);
  EXPECT_EQ(first->displacements, second->displacements);
  EXPECT_EQ(first->index_of_key, second->index_of_key);
}

TEST(PerfectHash, EmptyMapFindsNothing) {
  const auto layout = build_perfect_hash_layout({});
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->displacements.empty());
  const PerfectHashMap<NamedEntry> map{layout->displacements, {}, layout->hash_key};
  EXPECT_EQ(map.find(""), nullptr);
  EXPECT_EQ(map.find("/index.html"), nullptr);
  // Pairs without entries are no map either (no division by a zero entry count).
  const Displacement pair[] = {{1, 0}};
  EXPECT_EQ(perfect_hash_candidate("/index.html", 7, pair, 0), std::nullopt);
}

TEST(PerfectHash, RepeatedKeyIsRefused) {
  const std::vector<std::string> keys = {"/a", "/b", "/a"};
  const auto layout = build_perfect_hash_layout(keys);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().message, "the key \"/a\" is given twice");
}

TEST(PerfectHash, IndexArithmeticWrapsIn32Bits) {
  // 1 + 0xffffffff * 2 + 5 = 0x1_0000_0004 wraps to 4 before the remainder is taken.
  EXPECT_EQ(displaced_index({0, 0xffffffffu, 5}, {2, 1}, 7), 4u);
  // The same arithmetic without wrapping: 0 + 3 × 1 + 4 = 7, and 7 % 4 = 3.
  EXPECT_EQ(displaced_index({0, 3, 4}, {1, 0}, 4), 3u);
}

}  // namespace
}  // namespace weft::context
