// The store file's layout and its reader.

#include "store/store_file.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "bridge/json_reading.hpp"
#include "store/store_path.hpp"

namespace weft::store {
namespace {

using nlohmann::json;

// The expected text shows members sorted at every level, so "x" comes before "y" inside "b" even
// though "y" was set first, with each nesting level indented two more spaces.
TEST(StoreFile, WritesTheIndentedLayoutWithSortedNestedMembers) {
  json entries = json::object();
  entries["b"] = json{{"y", 1}, {"x", json::array({true})}};
  EXPECT_EQ(write_store_text(entries),
            "{\n"
            "  \"b\": {\n"
            "    \"x\": [\n"
            "      true\n"
            "    ],\n"
            "    \"y\": 1\n"
            "  }\n"
            "}");
}

TEST(StoreFile, WritesEmptyContainersScalarsAndEscapes) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "{}"},
      {json{{"a", json::object()}, {"b", json::array()}}, "{\n  \"a\": {},\n  \"b\": []\n}"},
      {json{{"n", nullptr}, {"f", false}, {"i", -7}, {"d", 0.1}, {"u", 18446744073709551615ull}},
       "{\n  \"d\": 0.1,\n  \"f\": false,\n  \"i\": -7,\n  \"n\": null,\n  \"u\": 18446744073709551615\n}"},
      {json{{"s", "q\"b\\\b\f\n\r\t\x01\x1f" "\xc3\xa9\xe2\x82\xac"}},
       "{\n  \"s\": \"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\xc3\xa9\xe2\x82\xac\"\n}"},
  };
  // The compact dump of the input names the failing case.
  for (const auto& [entries, text] : cases) EXPECT_EQ(write_store_text(entries), text) << entries.dump();
}

// Exponent forms carry no "+" and no padding zeros ("1e21", "1.5e-7"). Integral values written in
// plain form keep ".0" (100000.0, 0.0), and the sign of negative zero is kept.
TEST(StoreFile, NumbersTakeTheirShortestFormsWithABareExponent) {
  const std::pair<double, const char*> cases[] = {
      {1e21, "1e21"},          {1.5e-7, "1.5e-7"},       {-2.5e300, "-2.5e300"},
      {1e15, "1e15"},          {1e-5, "1e-5"},           {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"}, {0.1, "0.1"},
      {0.0001, "0.0001"},      {2.5, "2.5"},             {100000.0, "100000.0"},
      {123456789012345.6, "123456789012345.6"},          {0.0, "0.0"},
      {-0.0, "-0.0"},          {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
  // NaN has no JSON number form, so it is written as null.
  EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN()), "null");
  // The same number forms appear when values sit inside objects and arrays.
  EXPECT_EQ(write_store_text(json{{"big", 1e21}, {"small", {1.5e-7}}}),
            "{\n  \"big\": 1e21,\n  \"small\": [\n    1.5e-7\n  ]\n}");

  // Every written number reads back to the same value.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Reinterpreting random 64-bit patterns as doubles reaches subnormals, extreme exponents and
    // both signs, which drawing values from a range would rarely do. The fixed seed 7 makes every
    // run test the same values.
    const double value = std::bit_cast<double>(random());
    // Infinities and NaNs are skipped because no written number text can parse back to them.
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    // The test needs equality, so the shortest form must still hold enough digits to rebuild the
    // exact double.
    EXPECT_EQ(json::parse(text).get<double>(), value) << text;
  }
}

TEST(StoreFile, ReadsObjectsAndRefusesOtherTopLevels) {
  // Key order and spacing in the input do not matter: the result equals the same entries built
  // directly, nested object included.
  auto entries = read_store_text("{\"k\": {\"z\": 1, \"a\": [1, 2]}, \"e\": null}");
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (json{{"k", {{"a", {1, 2}}, {"z", 1}}}, {"e", nullptr}}));
  // What the writer wrote reads back to the same entries.
  EXPECT_EQ(*read_store_text(write_store_text(*entries)), *entries);

  auto array = read_store_text("[1]");
  ASSERT_FALSE(array);
  // Only an object is accepted at the top level; the service test's reload failure passes this
  // exact text on after its own prefix.
  EXPECT_EQ(array.error().message, "invalid type: sequence, expected a map");
  auto broken = read_store_text("{\"a\": ");
  ASSERT_FALSE(broken);
  // Only the "parse error" part of a truncated input's message is pinned here, not the rest of its
  // wording.
  EXPECT_NE(broken.error().message.find("parse error"), std::string::npos) << broken.error().message;
}

TEST(StoreFile, ReadsWhatAPageCanStoreAndRefusesDeeperNesting) {
  // The deepest value that a page's "set" can carry: the request body holds it one level down.
  json value = json::array();
  // The loop starts from one empty array and wraps it kJsonNestingLimit - 2 more times, so there
  // are kJsonNestingLimit - 1 array levels. Under the top object that makes exactly
  // kJsonNestingLimit levels; with a limit of 4, for example, it gives [[[]]] under "k".
  for (size_t depth = 1; depth < bridge::kJsonNestingLimit - 1; ++depth) value = json::array({value});
  const json entries = {{"k", value}};
  auto read_back = read_store_text(write_store_text(entries));
  ASSERT_TRUE(read_back) << read_back.error().message;
  EXPECT_EQ(*read_back, entries);

  // kJsonNestingLimit brackets plus the top object make one level more than the reader accepts.
  const std::string deeper =
      "{\"k\": " + std::string(bridge::kJsonNestingLimit, '[') + std::string(bridge::kJsonNestingLimit, ']') + "}";
  auto refused = read_store_text(deeper);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

TEST(StorePath, JoinsRelativeNamesAndRefusesWaysOut) {
  const std::filesystem::path folder = "/data/com.example";
  EXPECT_EQ(*resolve_store_path(folder, "settings.json"), "/data/com.example/settings.json");
  // Dot segments are dropped, so both spellings reach the same file path.
  EXPECT_EQ(*resolve_store_path(folder, "./sub/./a.json"), "/data/com.example/sub/a.json");
  // Letter case counts: two spellings are two stores.
  EXPECT_NE(*resolve_store_path(folder, "A.json"), *resolve_store_path(folder, "a.json"));
  // Absolute names and names whose ".." climbs above the folder are refused. So is "sub/..", even
  // though it lands on the folder itself and not outside it.
  for (const char* refused : {"/etc/passwd", "../x.json", "sub/../../x.json", "sub/.."}) {
    auto resolved = resolve_store_path(folder, refused);
    EXPECT_FALSE(resolved) << refused;
  }
}

TEST(StorePath, TheWebEnginesProfileFolderIsOutOfReach) {
  const std::filesystem::path folder = "/data/com.example";
  // The match ignores letter case and a leading "./", and it covers paths inside that folder as
  // well as the folder itself.
  for (const char* refused : {"webkit", "webkit/cookies.sqlite", "./webkit/x.json", "WebKit/x.json"}) {
    auto resolved = resolve_store_path(folder, refused);
    ASSERT_FALSE(resolved) << refused;
    EXPECT_EQ(resolved.error().message,
              "the store path \"" + std::string(refused) + "\" names the web engine's profile folder");
  }
  // Files named like the engine's own, and the name deeper down, are ordinary stores.
  EXPECT_EQ(*resolve_store_path(folder, "cookies.sqlite"), "/data/com.example/cookies.sqlite");
  EXPECT_EQ(*resolve_store_path(folder, "webkit.json"), "/data/com.example/webkit.json");
  // Only a first path segment that is exactly that folder name is refused; "webkit.json" and a
  // deeper "webkit" pass.
  EXPECT_EQ(*resolve_store_path(folder, "sub/webkit/a.json"), "/data/com.example/sub/webkit/a.json");
}

TEST(StorePath, FolderFollowsTheDataHomeVariables) {
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // The values are copied at once, because a later setenv may invalidate the pointers that getenv
  // returned.
  std::string data = saved_data ? saved_data : "", home = saved_home ? saved_home : "";

  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*app_data_folder("com.corvandel.app"), "/xdg/data/com.corvandel.app");
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  // A data home that is not absolute is ignored, and the folder falls back to HOME/.local/share.
  EXPECT_EQ(*app_data_folder("com.corvandel.app"), "/home/u/.local/share/com.corvandel.app");
  unsetenv("XDG_DATA_HOME");

  // Only variables that were set before the test are put back.
  if (saved_data) setenv("XDG_DATA_HOME", data.c_str(), 1);
  if (saved_home) setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace weft::store
