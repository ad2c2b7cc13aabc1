#include <gtest/gtest.h>

#include "shell/builder.hpp"

namespace weft::shell {
namespace {

class Named final : public Service {
 public:
  Named(std::string name, int tag) : name_(std::move(name)), tag(tag) {}
  std::string_view name() const override { return name_; }
  std::string name_;
  int tag;
};

std::vector<std::pair<std::string, int>> listing(const AppBuilder& builder) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& service : builder.services())
    out.emplace_back(std::string(service->name()), static_cast<const Named&>(*service).tag);
  return out;
}

TEST(AppBuilder, KeepsRegistrationOrderAndLetsTheLaterRegistrationWin) {
  AppBuilder builder;
  ASSERT_TRUE(builder.register_service(std::make_shared<Named>("store", 1)));
  ASSERT_TRUE(builder.register_service(std::make_shared<Named>("os", 2)));
  ASSERT_TRUE(builder.register_service(std::make_shared<Named>("fs", 3)));
  ASSERT_TRUE(builder.register_service(std::make_shared<Named>("store", 4)));
  const std::vector<std::pair<std::string, int>> expected = {{"os", 2}, {"fs", 3}, {"store", 4}};
  EXPECT_EQ(listing(builder), expected);
}

TEST(AppBuilder, RefusesTheShellsOwnNames) {
  AppBuilder builder;
  for (const char* name : {"window", "event", "__weft_channel__"}) {
    auto result = builder.register_service(std::make_shared<Named>(name, 0));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().message, std::string("plugin name `") + name + "` is reserved");
  }
  EXPECT_TRUE(builder.services().empty());
}

TEST(AppBuilder, DefaultHandlerAnswersNothingAndIsReplaced) {
  AppBuilder builder;
  CommandInvocation call{.command = "greet"};
  EXPECT_FALSE(builder.command_handler()(nullptr, call));
  builder.set_command_handler([](const AppHandle&, CommandInvocation& c) { return c.command == "greet"; });
  EXPECT_TRUE(builder.command_handler()(nullptr, call));
  EXPECT_EQ(builder.invoke_key().size(), 20u);
}

}  // namespace
}  // namespace weft::shell
