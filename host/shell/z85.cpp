/*
 * Converts between bytes and Z85 text: each group of four bytes is read as one big-endian 32-bit
 * number and written as five base-85 digits from the alphabet. The alphabet has 85 characters, and
 * a lookup table built from it at compile time maps each byte back to its digit, or to -1 for a
 * byte outside the alphabet.
 */
#include "shell/z85.hpp"

#include <array>
#include <cstdint>

namespace weft::shell {

namespace {
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> make_decoder() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr auto kDecoder = make_decoder();
}  // namespace

std::optional<std::string> z85_encode(std::span<const unsigned char> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) |
                     uint32_t{bytes[i + 3]};
    char block[5];
    // The digits are filled from last to first, so the most significant one comes first; for the
    // bytes 0,0,0,1 the value is 1 and the text is "00001".
    for (int j = 4; j >= 0; --j) {
      block[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

std::optional<std::vector<unsigned char>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(text.size() / 5 * 4);
  for (size_t i = 0; i < text.size(); i += 5) {
    // A 64-bit sum is needed because five digits reach 85^5 - 1 = 4,437,053,124, which is above
    // 0xffffffff; the check below rejects such groups.
    uint64_t value = 0;
    for (size_t j = 0; j < 5; ++j) {
      const int digit = kDecoder[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<uint64_t>(digit);
    }
    if (value > 0xffffffffu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
  }
  return out;
}

}  // namespace weft::shell
