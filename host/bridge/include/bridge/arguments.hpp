#pragma once
// Reading a command's arguments from the JSON payload by key, with the texts every service
// shares: "invalid args `<key>` for command `<command>`: " followed by the cause.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "shell/command_invocation.hpp"

namespace weft::bridge {

// "invalid args `" + key + "` for command `" + command + "`: " + cause.
std::string argument_error(std::string_view key, std::string_view command, std::string_view cause);

// How an argument error names a JSON value: "unit value", "boolean `true`", "integer `-5`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: " + description + ", expected " + expected.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// The value stored under `key` in the call's payload object. A payload that is not an object
// counts as one without members. The error is the whole argument-error text: the missing-key
// cause, or the bytes-payload cause when the call carries raw bytes.
weft::Result<const nlohmann::json*> argument(const shell::CommandInvocation& invocation, std::string_view key);

// Like argument(), but a missing key or a null value is no argument (nullptr) rather than an
// error. A raw-bytes payload is still an error.
weft::Result<const nlohmann::json*> optional_argument(const shell::CommandInvocation& invocation,
                                                        std::string_view key);

// Converts a present value; a failure gives the cause, which the readers wrap in the argument
// error text for the key and the invocation's command.
template <class T>
using ArgumentConversion = weft::Result<T> (*)(const nlohmann::json& value);

// Conversions of the common argument types, with the expectation texts of the JSON reader.
weft::Result<std::string> to_string_value(const nlohmann::json& value);           // "a string"
weft::Result<std::string> to_borrowed_string_value(const nlohmann::json& value);  // "a borrowed string"
weft::Result<bool> to_bool_value(const nlohmann::json& value);                    // "a boolean"
weft::Result<uint32_t> to_u32_value(const nlohmann::json& value);                 // "u32"
weft::Result<int32_t> to_i32_value(const nlohmann::json& value);                  // "i32"
weft::Result<uint64_t> to_u64_value(const nlohmann::json& value);                 // "u64"
weft::Result<double> to_f64_value(const nlohmann::json& value);                   // "f64"
// A list of numbers 0 to 255 ("a sequence" of "u8").
weft::Result<std::vector<uint8_t>> to_byte_list_value(const nlohmann::json& value);

// Reads a required argument.
template <class T>
weft::Result<T> read_argument(const shell::CommandInvocation& invocation, std::string_view key,
                                 ArgumentConversion<T> convert) {
  auto value = argument(invocation, key);
  if (!value) return std::unexpected(value.error());
  auto converted = convert(**value);
  if (!converted) return weft::fail(argument_error(key, invocation.command, converted.error().message));
  return std::move(*converted);
}

// Reads an optional argument: none when it is missing or null.
template <class T>
weft::Result<std::optional<T>> read_optional_argument(const shell::CommandInvocation& invocation,
                                                         std::string_view key, ArgumentConversion<T> convert) {
  auto value = optional_argument(invocation, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<T>();
  auto converted = convert(**value);
  if (!converted) return weft::fail(argument_error(key, invocation.command, converted.error().message));
  return std::optional<T>(std::move(*converted));
}

}  // namespace weft::bridge
