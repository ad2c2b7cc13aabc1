#pragma once
// Lookup in a hash-and-displace (CHD) perfect-hash map: one keyed hash of the key, one pair of
// displacements, one candidate index, one comparison. The generator chooses the key and the pairs
// so that every key of the map lands on its own index.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace weft::context {

struct Displacement {
  uint32_t d1 = 0;
  uint32_t d2 = 0;
  friend bool operator==(const Displacement&, const Displacement&) = default;
};

// The three 32-bit values a key's SipHash-1-3 (k0 = 0, k1 = hash_key) gives: g picks the pair,
// f1 and f2 place the key.
struct PerfectHashValues {
  uint32_t g = 0;
  uint32_t f1 = 0;
  uint32_t f2 = 0;
};

PerfectHashValues perfect_hash_values(std::string_view key, uint64_t hash_key);

// (d2 + f1 * d1 + f2) mod entry_count, the sum and product wrapping in 32 bits.
uint32_t displaced_index(const PerfectHashValues& values, Displacement displacement, uint32_t entry_count);

// The one index where `key` can be; none when the map has no pairs or no entries.
std::optional<size_t> perfect_hash_candidate(std::string_view key, uint64_t hash_key,
                                             std::span<const Displacement> displacements, size_t entry_count);

// A map over constant data. `Entry` names its key through `perfect_hash_key(const Entry&)`.
template <class Entry>
struct PerfectHashMap {
  std::span<const Displacement> displacements;
  std::span<const Entry> map_entries;
  uint64_t hash_key = 0;

  // Exact, case-sensitive match of the whole key; no probing.
  const Entry* find(std::string_view key) const {
    const auto index = perfect_hash_candidate(key, hash_key, displacements, map_entries.size());
    if (!index) return nullptr;
    const Entry& entry = map_entries[*index];
    return perfect_hash_key(entry) == key ? &entry : nullptr;
  }
};

}  // namespace weft::context
