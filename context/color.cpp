/*
 * Reads a color option from JSON in one of three forms: a hex string, a list of three or four
 * channels, or a record of red, green, blue and alpha. read_color picks the reader by JSON type,
 * and each reader refuses the whole value at its first bad part. Any other type fails with the
 * no-form message.
 */
#include "context/color.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace weft::context {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kHexLengthError =
    "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff";
constexpr std::string_view kInvalidHexDigitError = "invalid digit found in string";
constexpr std::string_view kNoFormMatchedError = "data did not match any variant of untagged enum InnerColor";

std::optional<uint8_t> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

Result<Color> read_hex_color(std::string_view text) {
  // The leading '#' is optional, so "fff" and "#fff" read alike.
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return fail(std::string(kHexLengthError));

  // Eight slots cover the longest form, and the 3- and 6-digit forms leave the rest unused.
  std::array<uint8_t, 8> digits{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto digit = hex_digit_value(text[i]);
    if (!digit) return fail(std::string(kInvalidHexDigitError));
    digits[i] = *digit;
  }

  if (text.size() == 3) {
    // "#abc" stands for "#aabbcc": each digit fills both halves of its channel.
    return Color{static_cast<uint8_t>(digits[0] * 17), static_cast<uint8_t>(digits[1] * 17),
                 static_cast<uint8_t>(digits[2] * 17), 255};
  }
  // Each channel is two digits, high first: in "#ff8000", channel(1) is 8 * 16 + 0 = 128.
  const auto channel = [&](std::size_t index) {
    return static_cast<uint8_t>(digits[2 * index] * 16 + digits[2 * index + 1]);
  };
  // Without an alpha pair the color is opaque.
  return Color{channel(0), channel(1), channel(2), text.size() == 8 ? channel(3) : uint8_t{255}};
}

// A channel is an integer 0..255; floating-point numbers are refused even when integral.
std::optional<uint8_t> read_channel(const Json& value) {
  // Parsed numbers without a sign are stored as unsigned. The signed branch catches negative
  // values and any stored as signed, and it accepts only 0 through 255.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number <= 255) return static_cast<uint8_t>(number);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number >= 0 && number <= 255) return static_cast<uint8_t>(number);
  }
  return std::nullopt;
}

std::optional<Color> read_channel_list(const Json& list) {
  if (list.size() != 3 && list.size() != 4) return std::nullopt;
  // A three-item list leaves alpha at 255, so [255, 0, 0] is opaque red.
  std::array<uint8_t, 4> channels{0, 0, 0, 255};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto channel = read_channel(list[i]);
    if (!channel) return std::nullopt;
    channels[i] = *channel;
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

// Keys other than the four channels are ignored, as for every nested record of the options.
std::optional<Color> read_channel_record(const Json& record) {
  std::array<uint8_t, 4> channels{};
  constexpr std::array<const char*, 4> kKeys{"red", "green", "blue", "alpha"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const auto member = record.find(kKeys[i]);
    // All four keys are required, alpha included; unlike the list form, there is no default.
    if (member == record.end()) return std::nullopt;
    const auto channel = read_channel(*member);
    if (!channel) return std::nullopt;
    channels[i] = *channel;
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace

Result<Color> read_color(const Json& value) {
  // A string that is not a valid hex color reports the hex error, not the no-form one.
  if (value.is_string()) return read_hex_color(value.get_ref<const std::string&>());
  std::optional<Color> color;
  if (value.is_array()) color = read_channel_list(value);
  if (value.is_object()) color = read_channel_record(value);
  if (!color) return fail(std::string(kNoFormMatchedError));
  return *color;
}

}  // namespace weft::context
