#pragma once
// Media types of request bodies: type "/" subtype and optional parameters (RFC 9110).

#include <optional>
#include <string>
#include <string_view>

namespace weft::bridge {

struct MediaType {
  std::string essence;  // type "/" subtype, in lower case
  std::string text;     // the whole value, surrounding blanks removed, its essence in lower case
  bool has_parameters = false;

  // Equal to a bare media type such as "application/json": same essence, no parameters.
  bool is(std::string_view bare) const { return !has_parameters && essence == bare; }
};

// None when the value is not a media type.
std::optional<MediaType> parse_media_type(std::string_view value);

}  // namespace weft::bridge
