// The store file's layout and its reader.

#include "store/store_file.hpp"

#include <gtest/gtest.h>

#include "store/store_path.hpp"

namespace weft::store {
namespace {

using nlohmann::json;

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
  for (const auto& [entries, text] : cases) EXPECT_EQ(write_store_text(entries), text) << entries.dump();
}

TEST(StoreFile, ReadsObjectsAndRefusesOtherTopLevels) {
  auto entries = read_store_text("{\"k\": {\"z\": 1, \"a\": [1, 2]}, \"e\": null}");
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (json{{"k", {{"a", {1, 2}}, {"z", 1}}}, {"e", nullptr}}));
  // What the writer wrote reads back to the same entries.
  EXPECT_EQ(*read_store_text(write_store_text(*entries)), *entries);

  auto array = read_store_text("[1]");
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().message, "invalid type: sequence, expected a map");
  auto broken = read_store_text("{\"a\": ");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("parse error"), std::string::npos) << broken.error().message;
}

TEST(StorePath, JoinsRelativeNamesAndRefusesWaysOut) {
  const std::filesystem::path folder = "/data/com.example";
  EXPECT_EQ(*resolve_store_path(folder, "settings.json"), "/data/com.example/settings.json");
  EXPECT_EQ(*resolve_store_path(folder, "./sub/./a.json"), "/data/com.example/sub/a.json");
  // Letter case counts: two spellings are two stores.
  EXPECT_NE(*resolve_store_path(folder, "A.json"), *resolve_store_path(folder, "a.json"));
  for (const char* refused : {"/etc/passwd", "../x.json", "sub/../../x.json", "sub/.."}) {
    auto resolved = resolve_store_path(folder, refused);
    EXPECT_FALSE(resolved) << refused;
  }
}

TEST(StorePath, FolderFollowsTheDataHomeVariables) {
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  std::string data = saved_data ? saved_data : "", home = saved_home ? saved_home : "";

  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*app_data_folder("com.corvandel.app"), "/xdg/data/com.corvandel.app");
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(*app_data_folder("com.corvandel.app"), "/home/u/.local/share/com.corvandel.app");
  unsetenv("XDG_DATA_HOME");

  if (saved_data) setenv("XDG_DATA_HOME", data.c_str(), 1);
  if (saved_home) setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace weft::store
