// The argument readers every service shares, and their texts.

#include "bridge/arguments.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"

namespace weft::bridge {
namespace {

using nlohmann::json;
using testing::RecordedCall;

TEST(Arguments, DescribesWrongValuesAsTheJsonReaderDoes) {
  // Each kind of JSON value gets the wording the error texts below embed: null is "unit value",
  // numbers keep the integer or floating split of their parse (so "5.0" stays floating), and
  // strings are shown quoted and escaped.
  const std::pair<json, std::string> cases[] = {
      {json(nullptr), "unit value"},
      {json(true), "boolean `true`"},
      {json(false), "boolean `false`"},
      {json(5), "integer `5`"},
      {json(-12), "integer `-12`"},
      {json(18446744073709551615ull), "integer `18446744073709551615`"},
      {json(1.5), "floating point `1.5`"},
      {json::parse("5.0"), "floating point `5.0`"},
      {json::array({1}), "sequence"},
      {json::object({{"a", 1}}), "map"},
      {json("x\"y"), "string \"x\\\"y\""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_json_value(value), text) << value;
}

TEST(Arguments, RequiredTextArgumentErrors) {
  const std::string prefix = "invalid args `name` for command `greet`: ";
  // Any payload that is not an object, or lacks the key, reads as a missing key; raw bytes get
  // their own text; a present key of the wrong type, null included, is a type error.
  const std::pair<shell::CommandPayload, std::string> cases[] = {
      {json::object(), "command greet missing required key name"},
      {json::array({"name"}), "command greet missing required key name"},  // not an object: no members
      {json("name"), "command greet missing required key name"},
      {shell::RawBytes{1, 2}, "command greet expected a value for key name but the IPC call used a bytes payload"},
      {json{{"name", 5}}, "invalid type: integer `5`, expected a borrowed string"},
      {json{{"name", nullptr}}, "invalid type: unit value, expected a borrowed string"},
  };
  for (const auto& [payload, cause] : cases) {
    RecordedCall call("greet", nullptr);
    call.invocation.payload = payload;
    // The converter decides which type is accepted; the causes above name it as "a borrowed
    // string".
    auto name = read_argument(call.invocation, "name", &to_borrowed_string_value);
    ASSERT_FALSE(name) << cause;
    EXPECT_EQ(name.error().message, prefix + cause);
  }
  RecordedCall good("greet", json{{"name", "Ada"}, {"other", 1}});
  // Extra members in the payload are ignored.
  EXPECT_EQ(*read_argument(good.invocation, "name", &to_borrowed_string_value), "Ada");
}

TEST(Arguments, OptionalArgumentsAndNumbers) {
  RecordedCall call("set_size", json{{"absent", nullptr}, {"width", 300}, {"big", 4294967296}, {"neg", -1}, {"f", 2}});
  EXPECT_EQ(*read_optional_argument(call.invocation, "missing", &to_u32_value), std::nullopt);
  // A missing key and an explicit null both read as an absent optional, not an error.
  EXPECT_EQ(*read_optional_argument(call.invocation, "absent", &to_u32_value), std::nullopt);
  EXPECT_EQ(*read_optional_argument(call.invocation, "width", &to_u32_value), 300u);
  // 4294967296 is 2^32, one past the largest u32, so it is out of range; -1 likewise fails u32 but
  // fits i32.
  EXPECT_EQ(read_argument(call.invocation, "big", &to_u32_value).error().message,
            "invalid args `big` for command `set_size`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_argument(call.invocation, "neg", &to_u32_value).error().message,
            "invalid args `neg` for command `set_size`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(*read_argument(call.invocation, "neg", &to_i32_value), -1);
  // An integer is accepted where a float is read.
  EXPECT_EQ(*read_argument(call.invocation, "f", &to_f64_value), 2.0);
  EXPECT_EQ(read_argument(call.invocation, "width", &to_bool_value).error().message,
            "invalid args `width` for command `set_size`: invalid type: integer `300`, expected a boolean");

  RecordedCall raw("write_file", nullptr);
  raw.invocation.payload = shell::RawBytes{};
  // With a bytes payload even the optional reader fails instead of returning nullopt.
  EXPECT_FALSE(read_optional_argument(raw.invocation, "path", &to_string_value)) << "bytes are never keyed arguments";
}

}  // namespace
}  // namespace weft::bridge
