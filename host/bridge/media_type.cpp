/*
 * Parses a media-type header value into a lower-cased essence, the whole text with that essence
 * lowered, and whether any parameters follow. parse_media_type trims blanks and reads the type and
 * subtype with token_length. It then loops over "; name=value" parameters, whose values are tokens
 * or quoted strings checked by skip_quoted_string. Any departure from that grammar yields none.
 */
#include "bridge/media_type.hpp"

namespace weft::bridge {

namespace {

// Token characters are ASCII letters, digits and the listed punctuation; anything else, including
// every byte above 0x7F, ends a token.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads a token at `at`; its length, 0 when there is none.
size_t token_length(std::string_view s, size_t at) {
  size_t end = at;
  while (end < s.size() && is_token_char(s[end])) ++end;
  return end - at;
}

// Reads a quoted string starting with '"' at `at`; the position after it, or npos.
size_t skip_quoted_string(std::string_view s, size_t at) {
  // Starts just past the opening quote; a backslash skips the next byte whatever it is, so an
  // escaped quote does not end the string.
  size_t i = at + 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      if (i + 1 >= s.size()) return std::string_view::npos;
      i += 2;
      continue;
    }
    // Control characters other than tab make the string invalid, as does running out of input
    // before the closing quote.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::string_view::npos;
    ++i;
  }
  return std::string_view::npos;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

}  // namespace

std::optional<MediaType> parse_media_type(std::string_view value) {
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);

  const size_t type_length = token_length(value, 0);
  // The type must be followed directly by '/', so "text" alone or "text;x=1" gives none.
  if (type_length == 0 || type_length >= value.size() || value[type_length] != '/') return std::nullopt;
  const size_t subtype_length = token_length(value, type_length + 1);
  if (subtype_length == 0) return std::nullopt;
  const size_t essence_end = type_length + 1 + subtype_length;

  MediaType type;
  type.essence = ascii_lower(value.substr(0, essence_end));
  size_t i = essence_end;
  // Each pass needs optional blanks, ';', blanks, a name, '=' and a value; a blank around '=' or a
  // trailing ';' rejects the whole value.
  while (i < value.size()) {
    while (i < value.size() && is_blank(value[i])) ++i;
    if (i >= value.size() || value[i] != ';') return std::nullopt;
    ++i;
    while (i < value.size() && is_blank(value[i])) ++i;
    const size_t name_length = token_length(value, i);
    if (name_length == 0) return std::nullopt;
    i += name_length;
    if (i >= value.size() || value[i] != '=') return std::nullopt;
    ++i;
    if (i < value.size() && value[i] == '"') {
      i = skip_quoted_string(value, i);
      if (i == std::string_view::npos) return std::nullopt;
    } else {
      const size_t value_length = token_length(value, i);
      if (value_length == 0) return std::nullopt;
      i += value_length;
    }
    type.has_parameters = true;
  }
  // Only the essence is lowered: "Text/Plain; Charset=UTF-8" gives the text "text/plain;
  // Charset=UTF-8".
  type.text = type.essence + std::string(value.substr(essence_end));
  return type;
}

}  // namespace weft::bridge
