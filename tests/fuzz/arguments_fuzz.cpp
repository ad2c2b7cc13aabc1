// The argument readers that every service shares: the input is a command's JSON payload, and
// every member (and a missing key) is read with every conversion. A conversion either refuses
// with the argument-error text or gives the value the payload holds.

#include <cmath>
#include <string>

#include "bridge/arguments.hpp"
#include "bridge/json_reading.hpp"
#include "fuzz_support.hpp"

using namespace weft;
using namespace weft::bridge;

namespace {

// Reads one key with one conversion, both as a required and as an optional argument, and checks
// the results against the payload member, which is null when the key is absent.
template <class T>
void read_with(const weft::shell::CommandInvocation& invocation, const std::string& key, ArgumentConversion<T> convert,
               const nlohmann::json* value) {
  auto required = read_argument<T>(invocation, key, convert);
  auto optional = read_optional_argument<T>(invocation, key, convert);
  // Every refusal, whatever the conversion, must start with the argument-error text that names
  // this key and the command "fuzz".
  if (!required) {
    fuzz::require(required.error().message.starts_with("invalid args `" + key + "` for command `fuzz`: "),
                  "a refusal is the argument-error text", required.error().message);
  }
  if (!value) {
    fuzz::require(!required, "a missing key is refused");
    // For a missing key, the optional read must succeed but hold no value.
    fuzz::require(optional && !*optional, "a missing key is no optional argument");
    return;
  }
  // For integer types other than bool, an accepted value turned back into JSON must compare equal
  // to the member.
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (required) fuzz::require(*value == nlohmann::json(*required), "an integer reads as the payload's number", value->dump());
  } else if constexpr (std::is_same_v<T, double>) {
    // A double is only checked to be finite, not to equal the member.
    if (required) fuzz::require(std::isfinite(*required), "a number is finite", value->dump());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (required) fuzz::require(value->is_string() && *required == value->get<std::string>(), "a string reads as it is");
  }
}

// Byte lists get only the refusal checks shared by every type, and describe_json_value runs only
// so that each member passes through it.
void read_all(const weft::shell::CommandInvocation& invocation, const std::string& key, const nlohmann::json* value) {
  read_with<std::string>(invocation, key, to_string_value, value);
  read_with<std::string>(invocation, key, to_borrowed_string_value, value);
  read_with<bool>(invocation, key, to_bool_value, value);
  read_with<uint32_t>(invocation, key, to_u32_value, value);
  read_with<int32_t>(invocation, key, to_i32_value, value);
  read_with<uint64_t>(invocation, key, to_u64_value, value);
  read_with<double>(invocation, key, to_f64_value, value);
  read_with<std::vector<uint8_t>>(invocation, key, to_byte_list_value, value);
  if (value) (void)describe_json_value(*value);
}

}  // namespace

// Input that is not JSON is skipped, and a top-level value that is not an object reaches only the
// absent-key read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto payload = parse_json(fuzz::input_text(data, size));
  if (!payload) return 0;
  weft::shell::CommandInvocation invocation;
  invocation.command = "fuzz";
  invocation.payload = *payload;
  if (payload->is_object()) {
    for (const auto& [key, value] : payload->items()) {
      if (value.is_null()) continue;  // a null member reads as a missing one
      read_all(invocation, key, &value);
    }
  }
  // The absent-key case runs on every parsed input, whatever its members.
  read_all(invocation, "\x01missing", nullptr);
  return 0;
}
