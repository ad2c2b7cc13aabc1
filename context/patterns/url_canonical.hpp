#pragma once
// Pieces of the URL parser that URL patterns use to canonicalize their fixed text.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace weft::patterns::detail {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Percent-encodes every byte of `text` in the set (bytes above 0x7E always).
std::string percent_encode(std::string_view text, EncodeSet set);

Result<std::string> canonical_protocol(std::string_view value);
std::string canonical_userinfo(std::string_view value);
Result<std::string> canonical_hostname(std::string_view value);
Result<std::string> canonical_ipv6_hostname(std::string_view value);
Result<std::string> canonical_port(std::string_view value, std::string_view protocol);
Result<std::string> canonical_pathname(std::string_view value);
std::string canonical_opaque_pathname(std::string_view value);
std::string canonical_search(std::string_view value);
std::string canonical_hash(std::string_view value);

}  // namespace weft::patterns::detail
