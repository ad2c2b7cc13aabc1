#pragma once
// SipHash with c compression and d finalization rounds, in its 64-bit and 128-bit output forms.
// The embedded asset table keys its perfect-hash map with SipHash-1-3 (128-bit output).

#include <cstdint>
#include <span>
#include <string_view>

namespace weft::context {

struct SipHash128 {
  uint64_t first = 0;   // the word produced by the first finalization
  uint64_t second = 0;  // the word produced by the second finalization
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

template <int CompressionRounds, int FinalizationRounds>
class SipHash {
 public:
  static constexpr uint64_t hash64(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes) {
    State state(k0, k1, false);
    state.absorb(bytes);
    return state.finalize(0xff);
  }

  static constexpr SipHash128 hash128(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes) {
    State state(k0, k1, true);
    state.absorb(bytes);
    SipHash128 out;
    out.first = state.finalize(0xee);
    out.second = state.finalize(0xdd, /*into_v1=*/true);
    return out;
  }

 private:
  struct State {
    uint64_t v0, v1, v2, v3;

    constexpr State(uint64_t k0, uint64_t k1, bool wide)
        : v0(k0 ^ 0x736f6d6570736575ULL),
          v1(k1 ^ 0x646f72616e646f6dULL ^ (wide ? 0xeeULL : 0)),
          v2(k0 ^ 0x6c7967656e657261ULL),
          v3(k1 ^ 0x7465646279746573ULL) {}

    static constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    constexpr void round() {
      v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
      v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
      v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
      v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }

    constexpr void compress(uint64_t word) {
      v3 ^= word;
      for (int i = 0; i < CompressionRounds; ++i) round();
      v0 ^= word;
    }

    // Every full 8-byte word little-endian, then the tail with the length in the top byte.
    constexpr void absorb(std::span<const uint8_t> bytes) {
      const size_t full = bytes.size() / 8 * 8;
      for (size_t at = 0; at < full; at += 8) {
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word |= uint64_t(bytes[at + i]) << (8 * i);
        compress(word);
      }
      uint64_t last = uint64_t(bytes.size() & 0xff) << 56;
      for (size_t i = full; i < bytes.size(); ++i) last |= uint64_t(bytes[i]) << (8 * (i - full));
      compress(last);
    }

    constexpr uint64_t finalize(uint64_t tweak, bool into_v1 = false) {
      (into_v1 ? v1 : v2) ^= tweak;
      for (int i = 0; i < FinalizationRounds; ++i) round();
      return v0 ^ v1 ^ v2 ^ v3;
    }
  };
};

using SipHash13 = SipHash<1, 3>;
using SipHash24 = SipHash<2, 4>;

inline SipHash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view bytes) {
  return SipHash13::hash128(k0, k1, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace weft::context
