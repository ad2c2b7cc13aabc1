// Assembly of the page scripts: order, the values written into them, and the services' scripts.

#include "page_scripts/page_scripts.hpp"

#include <gtest/gtest.h>

#include "fake/fake_platform.hpp"

namespace weft::page_scripts {
namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

PageScriptValues values() {
  PageScriptValues v;
  v.window_label = "remoteWebview";
  v.webview_label = "remoteWebview";
  v.invoke_key = "abcdefghij0123456789";
  return v;
}

TEST(PageScripts, ShellScriptsRunInOrderWithTheirValuesFilledIn) {
  const auto scripts = shell_page_scripts(values());
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_TRUE(contains(scripts[0], "Object.defineProperty(window, 'isWeft', { value: true })"));
  EXPECT_TRUE(contains(scripts[1], "const invokeKey = \"abcdefghij0123456789\";"));
  EXPECT_TRUE(contains(scripts[2], "currentWindow: { label: \"remoteWebview\" }"));
  EXPECT_TRUE(contains(scripts[2], "currentWebview: { label: \"remoteWebview\" }"));

  // The bundle: pattern, router, core, event delivery, in that order, in one function scope.
  const std::string& bundle = scripts[3];
  EXPECT_TRUE(bundle.starts_with("(function () {\n"));
  EXPECT_TRUE(bundle.ends_with("})();\n"));
  const size_t pattern = bundle.find("'__WEFT_PATTERN__', { value: deepFreeze({\"pattern\":\"brownfield\"}) }");
  const size_t router = bundle.find("Object.defineProperty(internals, 'ipc'");
  const size_t core = bundle.find("Object.defineProperty(internals, 'invoke'");
  const size_t events = bundle.find("'__internal_unstable_listeners_function_id__'");
  ASSERT_NE(pattern, std::string::npos);
  EXPECT_LT(pattern, router);
  EXPECT_LT(router, core);
  EXPECT_LT(core, events);
  EXPECT_NE(events, std::string::npos);
  EXPECT_TRUE(contains(bundle, "const osName = \"linux\";"));
  EXPECT_TRUE(contains(bundle, "const protocolScheme = \"http\";"));
  EXPECT_FALSE(contains(bundle, "Object.freeze(Object.prototype)")) << "the freeze slot is empty when the setting is off";

  for (const auto& script : scripts) EXPECT_FALSE(contains(script, "__TEMPLATE_")) << script;
}

TEST(PageScripts, TheInvokeKeyAppearsOnlyInTheCommandBridgeClosure) {
  const auto scripts = shell_page_scripts(values());
  for (size_t i = 0; i < scripts.size(); ++i)
    EXPECT_EQ(contains(scripts[i], "abcdefghij0123456789"), i == 1) << i;
  // A closure constant, never a property of a global.
  EXPECT_TRUE(contains(scripts[1], "(function () {\n  const invokeKey = "));
}

TEST(PageScripts, SettingsChangeTheirSlots) {
  auto v = values();
  v.freeze_prototype = true;
  v.protocol_scheme = "https";
  v.webview_label = "a\"b";
  const auto scripts = shell_page_scripts(v);
  EXPECT_TRUE(contains(scripts[3], "Object.freeze(Object.prototype)"));
  EXPECT_LT(scripts[3].find("Object.freeze(Object.prototype)"), scripts[3].find("__WEFT_PATTERN__"));
  EXPECT_TRUE(contains(scripts[3], "const protocolScheme = \"https\";"));
  EXPECT_TRUE(contains(scripts[2], "currentWebview: { label: \"a\\\"b\" }")) << "labels are JSON string literals";
}

class Scripted final : public shell::Service {
 public:
  Scripted(std::string name, std::optional<std::string> script) : name_(std::move(name)), script_(std::move(script)) {}
  std::string_view name() const override { return name_; }
  std::optional<std::string> page_init_script() const override { return script_; }

 private:
  std::string name_;
  std::optional<std::string> script_;
};

TEST(PageScripts, ServiceScriptsFollowWrappedInRegistrationOrder) {
  platform::fake::FakePlatform platform;
  shell::AppBuilder builder;
  ASSERT_TRUE(builder.register_service(std::make_shared<Scripted>("os", "osFacts();")));
  ASSERT_TRUE(builder.register_service(std::make_shared<Scripted>("store", std::nullopt)));
  ASSERT_TRUE(builder.register_service(std::make_shared<Scripted>("dialog", "dialogs();")));
  const std::string key = builder.invoke_key();
  auto app = std::make_shared<shell::App>(std::move(builder), weft::context::ApplicationContext{}, platform,
                                          std::vector<std::shared_ptr<shell::Service>>{
                                              std::make_shared<Scripted>("path", "pathValues();")});

  const auto scripts = page_scripts_for_webview(*app, "main", "main", false);
  ASSERT_EQ(scripts.size(), 7u);
  EXPECT_TRUE(contains(scripts[1], "const invokeKey = \"" + key + "\";"));
  EXPECT_EQ(scripts[4], "(function () { osFacts(); })();");
  EXPECT_EQ(scripts[5], "(function () { dialogs(); })();");
  EXPECT_EQ(scripts[6], "(function () { pathValues(); })();");
}

TEST(PageScripts, ServiceScriptsOfTheContextThenTheWebViewsOwnComeLast) {
  platform::fake::FakePlatform platform;
  shell::AppBuilder builder;
  ASSERT_TRUE(builder.register_service(std::make_shared<Scripted>("os", "osFacts();")));
  weft::context::ApplicationContext context;
  context.service_scripts = {"buildGlobal();\n", "addFs();\n"};
  auto app = std::make_shared<shell::App>(std::move(builder), std::move(context), platform,
                                          std::vector<std::shared_ptr<shell::Service>>{
                                              std::make_shared<Scripted>("path", path_values_script("/", ":"))});

  const std::vector<std::string> own = {"ownScript();"};
  const auto scripts = page_scripts_for_webview(*app, "main", "main", false, own);
  ASSERT_EQ(scripts.size(), 9u);
  EXPECT_EQ(scripts[4], "(function () { osFacts(); })();");
  EXPECT_TRUE(contains(scripts[5], "value: Object.freeze({ sep: \"/\", delimiter: \":\" })"));
  EXPECT_EQ(scripts[6], "buildGlobal();\n");
  EXPECT_EQ(scripts[7], "addFs();\n");
  EXPECT_EQ(scripts[8], "ownScript();");
}

}  // namespace
}  // namespace weft::page_scripts
