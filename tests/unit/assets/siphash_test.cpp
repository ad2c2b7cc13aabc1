#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "context/assets/siphash.hpp"

namespace weft::context {
namespace {

std::vector<uint8_t> counting_bytes(size_t length) {
  std::vector<uint8_t> bytes(length);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// The key 00 01 .. 0f of the reference test vectors, as the two little-endian words.
constexpr uint64_t kReferenceK0 = 0x0706050403020100ULL;
constexpr uint64_t kReferenceK1 = 0x0f0e0d0c0b0a0908ULL;

// The designers' published vectors for SipHash-2-4 check the structure the 1-3 variant shares:
// key schedule, word order, tail and length byte, and both finalizations of the 128-bit form.
TEST(SipHash, ReferenceVectorsOfSipHash24) {
  EXPECT_EQ(SipHash24::hash64(kReferenceK0, kReferenceK1, counting_bytes(15)), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(SipHash24::hash64(kReferenceK0, kReferenceK1, counting_bytes(0)), 0x726fdb47dd0e0e31ULL);
  // 128-bit output of the empty message: a3 81 7f 04 ba 25 a8 e6 | 6d f6 72 14 c7 55 02 93.
  EXPECT_EQ(SipHash24::hash128(kReferenceK0, kReferenceK1, counting_bytes(0)),
            (SipHash128{0xe6a825ba047f81a3ULL, 0x930255c71472f66dULL}));
  // One byte 00: da 87 c1 d8 6b 99 af 44 | 34 76 59 11 9b 22 fc 45.
  EXPECT_EQ(SipHash24::hash128(kReferenceK0, kReferenceK1, counting_bytes(1)),
            (SipHash128{0x44af996bd8c187daULL, 0x45fc229b11597634ULL}));
}

// SipHash-1-3 with a zero key is the string hash of CPython 3.11 under PYTHONHASHSEED=0; its
// test suite publishes the value for "abc", and the other rows cover every tail length class.
TEST(SipHash, SipHash13AgreesWithPublishedZeroKeyValues) {
  const std::string_view abc = "abc";
  EXPECT_EQ(SipHash13::hash64(0, 0, {reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}),
            static_cast<uint64_t>(-4594863902769663758LL));
  const std::pair<size_t, uint64_t> rows[] = {
      {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},
      {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL},
      {17, 0x4883c49a2c009c1dULL},
  };
  for (const auto& [length, expected] : rows)
    EXPECT_EQ(SipHash13::hash64(0, 0, counting_bytes(length)), expected) << "length " << length;
}

TEST(SipHash, WideFormDependsOnEveryInput) {
  const SipHash128 base = siphash13_128(0, 42, "/index.html");
  EXPECT_NE(base.first, base.second);
  EXPECT_NE(siphash13_128(0, 43, "/index.html"), base);
  EXPECT_NE(siphash13_128(1, 42, "/index.html"), base);
  EXPECT_NE(siphash13_128(0, 42, "/index.htm"), base);
  EXPECT_NE(siphash13_128(0, 42, std::string_view("/index.html\0", 12)), base);
  EXPECT_EQ(siphash13_128(0, 42, "/index.html"), base);
}

}  // namespace
}  // namespace weft::context
