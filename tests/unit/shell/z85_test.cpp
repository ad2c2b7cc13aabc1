/*
 * Checks the shell's Z85 encoding against a known vector and its refusal of lengths and characters
 * it cannot take. It also checks that generated invoke keys are Z85 text that differs from one
 * call to the next.
 */
#include <gtest/gtest.h>

#include "shell/invoke_key.hpp"
#include "shell/z85.hpp"

namespace weft::shell {
namespace {

TEST(Z85, MatchesTheReferenceVector) {
  const unsigned char bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), (std::vector<unsigned char>(std::begin(bytes), std::end(bytes))));
}

TEST(Z85, RefusesBadLengthsAndCharacters) {
  const unsigned char three[] = {1, 2, 3};
  // Three bytes do not make a whole group of four, so encoding refuses.
  EXPECT_FALSE(z85_encode(three));
  EXPECT_FALSE(z85_decode("Hell"));
  EXPECT_FALSE(z85_decode("Hell~"));
  EXPECT_FALSE(z85_decode("%%%%%"));  // above 2^32 - 1
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  const std::string first = generate_invoke_key();
  const std::string second = generate_invoke_key();
  EXPECT_EQ(first.size(), 20u);
  EXPECT_TRUE(z85_decode(first));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace weft::shell
