#pragma once
// Build-time side of the perfect-hash map: chooses the hash key and the displacement pairs so
// that every key lands on an index of its own.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "context/assets/perfect_hash.hpp"

namespace weft::context {

struct PerfectHashLayout {
  uint64_t hash_key = 0;
  std::vector<Displacement> displacements;  // empty when there are no keys
  std::vector<size_t> index_of_key;         // the entry index of each input key, in input order
};

// Tries hash keys drawn from a fixed sequence (so the same keys give the same layout on every
// build) until one admits displacement pairs for every bucket of keys. Fails on a repeated key.
Result<PerfectHashLayout> build_perfect_hash_layout(std::span<const std::string> keys);

}  // namespace weft::context
