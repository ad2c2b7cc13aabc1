#include "store/store_file.hpp"

#include <charconv>
#include <cmath>

#include "bridge/arguments.hpp"
#include "bridge/json_reading.hpp"

namespace weft::store {

namespace {

using nlohmann::json;

// Scalars other than floating-point numbers as the JSON writer writes them. Text that is not
// UTF-8 becomes U+FFFD, so that writing never throws.
void append_scalar(std::string& out, const json& value) {
  out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_indent(std::string& out, size_t level) { out.append(2 * level, ' '); }

void append_value(std::string& out, const json& value, size_t level) {
  if (value.is_object() || value.is_array()) {
    const bool object = value.is_object();
    if (value.empty()) {
      out += object ? "{}" : "[]";
      return;
    }
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (const auto& item : value.items()) {
      if (!first) out += ",\n";
      first = false;
      append_indent(out, level + 1);
      if (object) {
        append_scalar(out, json(item.key()));
        out += ": ";
      }
      append_value(out, item.value(), level + 1);
    }
    out += '\n';
    append_indent(out, level);
    out += object ? '}' : ']';
  } else if (value.is_number_float()) {
    out += number_text(value.get<double>());
  } else {
    append_scalar(out, value);
  }
}

}  // namespace

std::string number_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Shortest digits that read back to the same value: d.ddde±XX.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const size_t mark = text.find('e');
  std::string digits;
  for (char c : text.substr(0, mark))
    if (c != '.') digits += c;
  std::string_view exponent_text = text.substr(mark + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // The value is 0.<digits> times ten to the power `point`.
  const int count = static_cast<int>(digits.size());
  const int point = exponent + 1;
  constexpr int kLowestFixed = -3, kHighestFixed = 15;
  if (count <= point && point <= kHighestFixed) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
    out += ".0";
  } else if (0 < point && point <= kHighestFixed) {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else if (kLowestFixed <= point && point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

std::string write_store_text(const json& entries) {
  std::string out;
  out.reserve(128);
  append_value(out, entries, 0);
  return out;
}

weft::Result<json> read_store_text(std::string_view text) {
  // The nesting limit of the bridge holds for files too: whatever a page can store fits in it,
  // and deeper text would exhaust the stack of every later reader and writer of the entries.
  auto parsed = bridge::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  json value = std::move(*parsed);
  if (!value.is_object()) return weft::fail(bridge::invalid_type(value, "a map"));
  return value;
}

}  // namespace weft::store
