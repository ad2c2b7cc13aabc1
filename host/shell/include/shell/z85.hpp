#pragma once
// Z85: four bytes become five printable characters (ZeroMQ RFC 32).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace weft::shell {

// Encodes bytes whose count is a multiple of four; nullopt otherwise.
std::optional<std::string> z85_encode(std::span<const unsigned char> bytes);
// Decodes a text whose length is a multiple of five; nullopt for a bad length or character.
std::optional<std::vector<unsigned char>> z85_decode(std::string_view text);

}  // namespace weft::shell
