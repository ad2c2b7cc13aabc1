/*
 * Computes a key's one candidate index: SipHash-1-3 with k0 = 0 and k1 = hash_key gives three
 * 32-bit values, then g picks a displacement pair and f1 and f2 combine with it.
 */
#include "context/assets/perfect_hash.hpp"

#include "context/assets/siphash.hpp"

namespace weft::context {

PerfectHashValues perfect_hash_values(std::string_view key, uint64_t hash_key) {
  const SipHash128 hash = siphash13_128(0, hash_key, key);
  // g and f1 are the high and low halves of the first 64-bit word, and f2 is the low half of the
  // second.
  return {static_cast<uint32_t>(hash.first >> 32), static_cast<uint32_t>(hash.first),
          static_cast<uint32_t>(hash.second)};
}

uint32_t displaced_index(const PerfectHashValues& values, Displacement displacement, uint32_t entry_count) {
  const uint32_t mixed = displacement.d2 + values.f1 * displacement.d1 + values.f2;
  return mixed % entry_count;
}

std::optional<size_t> perfect_hash_candidate(std::string_view key, uint64_t hash_key,
                                             std::span<const Displacement> displacements, size_t entry_count) {
  // Guards both modulo operations below against division by zero.
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const PerfectHashValues values = perfect_hash_values(key, hash_key);
  const Displacement displacement = displacements[values.g % displacements.size()];
  return displaced_index(values, displacement, static_cast<uint32_t>(entry_count));
}

}  // namespace weft::context
