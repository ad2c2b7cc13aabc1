/*
 * Searches for a minimal perfect hash, with as many entry indexes as keys and each key on its own
 * index. Keys are grouped into buckets by one hash value. The fullest buckets are placed first,
 * each by searching displacement pairs until all its keys land on free, distinct indexes. A hash
 * key that leaves any bucket unplaced is dropped, and the next one from a fixed splitmix64
 * sequence is tried.
 */
#include "perfect_hash_builder.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

namespace weft::context {
namespace {

// Keys per bucket of the map (each bucket gets one displacement pair).
constexpr size_t kKeysPerBucket = 5;
// Upper bound on the hash keys tried before the build gives up.
constexpr int kHashKeyAttempts = 4096;

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHashLayout> try_hash_key(std::span<const std::string> keys, uint64_t hash_key) {
  const size_t key_count = keys.size();
  const auto entry_count = static_cast<uint32_t>(key_count);
  // Rounded up, e.g. 12 keys give 3 buckets.
  const size_t bucket_count = (key_count + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<PerfectHashValues> values;
  values.reserve(key_count);
  for (const auto& key : keys) values.push_back(perfect_hash_values(key, hash_key));

  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t k = 0; k < key_count; ++k) buckets[values[k].g % bucket_count].push_back(k);
  // The fullest buckets are placed first, while the most indexes are free.
  std::vector<size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), size_t{0});
  // stable_sort keeps equal-sized buckets in bucket order, so the same keys give the same layout
  // on every run.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHashLayout layout;
  layout.hash_key = hash_key;
  layout.displacements.resize(bucket_count);
  layout.index_of_key.resize(key_count);
  std::vector<bool> taken(key_count, false);
  std::vector<uint32_t> candidate;
  for (size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    // Up to entry_count squared pairs are tried for each bucket, d2 varying fastest, and the first
    // that fits is kept.
    for (uint32_t d1 = 0; d1 < entry_count && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < entry_count && !placed; ++d2) {
        candidate.clear();
        for (size_t k : members) {
          const uint32_t index = displaced_index(values[k], {d1, d2}, entry_count);
          // An index is refused when an earlier bucket holds it or a key of this bucket already
          // drew it.
          if (taken[index] || std::find(candidate.begin(), candidate.end(), index) != candidate.end()) break;
          candidate.push_back(index);
        }
        if (candidate.size() != members.size()) continue;
        for (size_t i = 0; i < members.size(); ++i) {
          taken[candidate[i]] = true;
          layout.index_of_key[members[i]] = candidate[i];
        }
        layout.displacements[bucket] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

// Two equal keys would always hash to one index, so repeats are refused before any search.
Result<PerfectHashLayout> build_perfect_hash_layout(std::span<const std::string> keys) {
  std::set<std::string_view> distinct;
  for (const auto& key : keys)
    if (!distinct.insert(key).second) return fail("the key \"" + key + "\" is given twice");

  uint64_t sequence = 0x6b65796c6f667431ULL;
  if (keys.empty()) return PerfectHashLayout{splitmix64(sequence), {}, {}};
  for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
    if (auto layout = try_hash_key(keys, splitmix64(sequence))) return std::move(*layout);
  }
  return fail("no hash key places all " + std::to_string(keys.size()) + " keys on indexes of their own");
}

}  // namespace weft::context
