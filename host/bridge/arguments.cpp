/*
 * Reads command arguments from an invocation's JSON payload and converts them to C++ values.
 * Failures come back as texts of the form "invalid args `key` for command `cmd`: cause" and
 * "invalid type: ..., expected ...". argument requires the key to be present; optional_argument
 * treats a missing key or a null value as a successful nullptr. The to_*_value converters check
 * the JSON type and, for integers, the target's range.
 */
#include "bridge/arguments.hpp"

#include <limits>

namespace weft::bridge {

// For example, argument_error("path", "open", "x") gives "invalid args `path` for command `open`:
// x".
std::string argument_error(std::string_view key, std::string_view command, std::string_view cause) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += cause;
  return text;
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "unit value";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + shell::to_json_text(value);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

namespace {

std::string bytes_payload_cause(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

const nlohmann::json* member(const nlohmann::json& payload, std::string_view key) {
  // A payload that is not an object, such as an array, behaves as if the key were missing.
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

template <class Int>
weft::Result<Int> to_integer(const nlohmann::json& value, std::string_view expected) {
  // nlohmann::json stores parsed non-negative integers as unsigned, so only the upper bound
  // matters here. For example, 4294967296 as a u32 fails with "invalid value: integer
  // `4294967296`, expected u32".
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
      return weft::fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
    return static_cast<Int>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    // Unsigned targets reject negatives, so -1 as a u32 fails.
    if constexpr (std::is_unsigned_v<Int>) {
      if (v < 0) return weft::fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
      if (static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
        return weft::fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
    } else {
      // Signed targets check both bounds, so -2147483649 as an i32 fails.
      if (v < static_cast<int64_t>(std::numeric_limits<Int>::min()) || v > static_cast<int64_t>(std::numeric_limits<Int>::max()))
        return weft::fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
    }
    return static_cast<Int>(v);
  }
  // Floats are refused rather than truncated. For example, 1.0 as a u32 gives "invalid type:
  // floating point `1.0`, expected u32".
  return weft::fail(invalid_type(value, expected));
}

}  // namespace

weft::Result<const nlohmann::json*> argument(const shell::CommandInvocation& invocation, std::string_view key) {
  const auto* payload = std::get_if<nlohmann::json>(&invocation.payload);
  // A bytes payload cannot carry named keys, so every argument lookup on it fails with a text
  // naming the key and the command.
  if (!payload) return weft::fail(argument_error(key, invocation.command, bytes_payload_cause(invocation.command, key)));
  const nlohmann::json* value = member(*payload, key);
  if (!value)
    return weft::fail(argument_error(
        key, invocation.command, "command " + invocation.command + " missing required key " + std::string(key)));
  return value;
}

weft::Result<const nlohmann::json*> optional_argument(const shell::CommandInvocation& invocation,
                                                        std::string_view key) {
  const auto* payload = std::get_if<nlohmann::json>(&invocation.payload);
  if (!payload) return weft::fail(argument_error(key, invocation.command, bytes_payload_cause(invocation.command, key)));
  const nlohmann::json* value = member(*payload, key);
  // A missing key and an explicit null both succeed with nullptr, so callers must test the pointer
  // before using it.
  if (!value || value->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return value;
}

weft::Result<std::string> to_string_value(const nlohmann::json& value) {
  if (!value.is_string()) return weft::fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Same check as to_string_value; only the expected-type wording in the error differs.
weft::Result<std::string> to_borrowed_string_value(const nlohmann::json& value) {
  if (!value.is_string()) return weft::fail(invalid_type(value, "a borrowed string"));
  return value.get<std::string>();
}

weft::Result<bool> to_bool_value(const nlohmann::json& value) {
  if (!value.is_boolean()) return weft::fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

weft::Result<uint32_t> to_u32_value(const nlohmann::json& value) { return to_integer<uint32_t>(value, "u32"); }
weft::Result<int32_t> to_i32_value(const nlohmann::json& value) { return to_integer<int32_t>(value, "i32"); }
weft::Result<uint64_t> to_u64_value(const nlohmann::json& value) { return to_integer<uint64_t>(value, "u64"); }

weft::Result<double> to_f64_value(const nlohmann::json& value) {
  // Integers are accepted as well and converted to double.
  if (!value.is_number()) return weft::fail(invalid_type(value, "f64"));
  return value.get<double>();
}

weft::Result<std::vector<uint8_t>> to_byte_list_value(const nlohmann::json& value) {
  // Each element must be an integer from 0 to 255, and the first bad element's error is returned
  // unchanged. For example, [1, 256] fails on 256 with "expected u8".
  if (!value.is_array()) return weft::fail(invalid_type(value, "a sequence"));
  std::vector<uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    auto byte = to_integer<uint8_t>(element, "u8");
    if (!byte) return std::unexpected(byte.error());
    bytes.push_back(*byte);
  }
  return bytes;
}

}  // namespace weft::bridge
