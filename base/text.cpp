/*
 * Stateless byte-level text helpers. percent_decode makes one pass and turns each valid %XX triple
 * into its byte. utf8_lossy and is_valid_utf8 both walk the input one sequence at a time through
 * utf8_sequence_length, which returns either a valid length or the size of a bad run to skip.
 */
#include "base/text.hpp"

#include <cstdint>
#include <system_error>

namespace weft {

namespace {
// Gives a digit value from 0 to 15, or -1 for any other char, which percent_decode reads as "no
// escape here".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `bytes`, or, when it is invalid, the
// negated length of its maximal invalid prefix (at least 1).
int utf8_sequence_length(std::string_view bytes) {
  // Callers must pass a non-empty view, because bytes[0] is read without a check. The leads C0, C1
  // and F5..FF, and lone continuation bytes, go to the else branch and count as a one-byte bad
  // run.
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return 1;
  int length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // These narrower second-byte ranges follow the UTF-8 standard. They reject overlong forms (E0,
    // F0), surrogates (ED) and code points above U+10FFFF (F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // A sequence cut short or broken at byte i counts its first i bytes as the bad run. E2 82 at
    // the end gives -2, which becomes one replacement. E2 28 gives -1, so the 0x28 byte is then
    // kept as ASCII.
    if (static_cast<size_t>(i) >= bytes.size()) return -i;
    const auto byte = static_cast<uint8_t>(bytes[i]);
    const bool fits = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
    if (!fits) return -i;
  }
  return length;
}


char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more chars after the %. For "a%2Fb", i=1 gives 2*16+15 = 47 and the loop
    // skips on to 'b'. A trailing "%2" or a "%zz" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  // Well-formed input skips the rebuild and is returned as a plain copy.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (size_t at = 0; at < bytes.size();) {
    const int length = utf8_sequence_length(bytes.substr(at));
    if (length > 0) {
      out.append(bytes.substr(at, static_cast<size_t>(length)));
      at += static_cast<size_t>(length);
    } else {
      out.append(kReplacement);
      at += static_cast<size_t>(-length);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const int length = utf8_sequence_length(bytes.substr(at));
    if (length < 0) return false;
    at += static_cast<size_t>(length);
  }
  return true;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace weft
