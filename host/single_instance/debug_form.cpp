#include "single_instance/debug_form.hpp"

#include <glib.h>

#include <cstdio>

#include "single_instance/utf8.hpp"

namespace weft::single_instance {

namespace {

// Combining marks (they would attach to the character before them) and characters with no
// visible form of their own: controls, format characters, separators other than the plain space,
// surrogates, private-use and unassigned code points.
bool needs_code_point_escape(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    case G_UNICODE_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  if (needs_code_point_escape(c)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
    out += hex;
    return;
  }
  append_utf8(out, c);
}

}  // namespace

std::string debug_form(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = decode_utf8_step(text, at);
    append_escaped(out, step.code_point);
    at += step.length;
  }
  out.push_back('"');
  return out;
}

std::string debug_form(std::span<const std::string> texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_form(texts[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace weft::single_instance
