// The store commands on the fake platform: opening, replacing, arguments, ids, events and the
// save at exit.

#include "store/store_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <limits>
#include <sstream>

#include "fake/fake_platform.hpp"
#include "shell/app.hpp"

namespace weft::store {
namespace {

using nlohmann::json;

// A file that cannot be opened gives an empty string, since the stream then yields no characters.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// ok mirrors the reply's ok flag; value holds the reply body parsed as JSON, whether it is a
// result or an error.
struct Answer {
  bool ok = false;
  json value;
};

class StoreServiceTest : public ::testing::Test {
 protected:
  // Each test points XDG_DATA_HOME at a fresh temporary folder, so stores resolve under
  // data_home_/<identifier>. folder_ is created only when a store writes or write_file runs.
  void SetUp() override {
    char pattern[] = "/tmp/keyloft-store-service-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data_home_ = pattern;
    const char* saved = std::getenv("XDG_DATA_HOME");
    if (saved) saved_data_home_ = saved;
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    folder_ = data_home_ / "com.corvandel.app";

    weft::context::ApplicationContext context;
    context.config.identifier = "com.corvandel.app";
    service_ = std::make_shared<StoreService>(StoreOptions{});
    // The App gets an empty service list. service_ is not registered with it, and the tests call
    // its handlers directly.
    app_ = std::make_shared<shell::App>(shell::AppBuilder{}, std::move(context), platform_,
                                        std::vector<std::shared_ptr<shell::Service>>{});
    // Every emitted event is recorded in order under events_mutex_ and reported as delivered.
    app_->set_event_emitter([this](const std::string& event, const json& payload) -> weft::Result<void> {
      std::lock_guard lock(events_mutex_);
      events_.emplace_back(event, payload);
      return {};
    });
  }

  void TearDown() override {
    // Exit runs before the resources are cleared and the temporary folder is removed, so stores
    // still open are saved while their folder exists.
    exit();
    app_->app_resources().clear();
    app_.reset();
    service_.reset();
    if (saved_data_home_) {
      setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::remove_all(data_home_);
  }

  void exit() {
    // This is the same Exit run event the app would deliver; ExitSavesEveryOpenStore depends on it
    // writing every open store.
    shell::RunEvent event{shell::RunEvent::Kind::Exit, std::nullopt};
    service_->on_event(app_, event);
  }

  // Sends one command and waits for its answer.
  Answer call(const std::string& command, json payload) {
    // The promise is held by a shared_ptr so the reply callback, which keeps a copy, stays valid
    // even if the answer comes after this call returns.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    shell::CommandInvocation invocation;
    invocation.command = command;
    invocation.full_command = "plugin:store|" + command;
    invocation.payload = std::move(payload);
    invocation.reply = shell::ReplySink([promise](shell::CommandReply reply) {
      // The body's JSON text is parsed so tests compare values, not their spelling.
      promise->set_value({reply.ok, json::parse(std::get<shell::JsonText>(reply.body).text)});
    });
    EXPECT_TRUE(service_->handle_command(app_, invocation));
    // handle_command returning true only means the command was taken. The answer may come later,
    // so a missing answer shows up as a failed expectation after 10 seconds.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << command;
    return answer.get();
  }

  json ok(const std::string& command, json payload) {
    auto answer = call(command, std::move(payload));
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value;
    return answer.value;
  }

  std::string failure(const std::string& command, json payload) {
    auto answer = call(command, std::move(payload));
    EXPECT_FALSE(answer.ok) << command;
    // Error strings come back as they are, and any other body comes back as compact JSON, so
    // messages compare as plain text.
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  void write_file(const std::string& name, const std::string& text) {
    // The app folder is created here because SetUp only names it.
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  platform::fake::FakePlatform platform_;
  std::shared_ptr<StoreService> service_;
  shell::AppHandle app_;
  std::filesystem::path data_home_, folder_;
  std::optional<std::string> saved_data_home_;
  std::mutex events_mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

TEST_F(StoreServiceTest, DeclinesOtherCommands) {
  shell::CommandInvocation invocation;
  invocation.command = "greet";
  // An unknown command is declined by returning false without any reply.
  EXPECT_FALSE(service_->handle_command(app_, invocation));
}

TEST_F(StoreServiceTest, OneStorePerPathUntilCreateNewReplacesIt) {
  write_file("s.json", "{\"a\": 1}");
  json first = ok("load", {{"path", "s.json"}});
  ASSERT_TRUE(first.is_number_unsigned());
  EXPECT_EQ(ok("load", {{"path", "./s.json"}, {"autoSave", 0}}), first);
  EXPECT_EQ(ok("get_store", {{"path", "s.json"}}), first);
  EXPECT_EQ(ok("get_store", {{"path", "other.json"}}), nullptr);
  // get answers with a pair of the value and whether the key was found.
  EXPECT_EQ(ok("get", {{"rid", first}, {"key", "a"}}), json::array({1, true}));

  // The second load's autoSave 0 had no effect: the change is not written.
  EXPECT_EQ(ok("set", {{"rid", first}, {"key", "b"}, {"value", 2}}), nullptr);
  // The first load's default autoSave applies, so after 20 ms nothing has been written yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_text(folder_ / "s.json"), "{\"a\": 1}");

  json second = ok("load", {{"path", "s.json"}, {"createNew", true}, {"autoSave", false}});
  EXPECT_NE(second, first);
  // createNew drops the old store: its id becomes invalid, and its pending change is written at
  // that moment.
  EXPECT_EQ(failure("get", {{"rid", first}, {"key", "a"}}),
            "The resource id " + std::to_string(first.get<uint32_t>()) + " is invalid.");
  EXPECT_EQ(ok("length", {{"rid", second}}), 0);
  EXPECT_EQ(ok("get_store", {{"path", "s.json"}}), second);
  // The replaced store wrote its waiting change when it went; the new one has not saved yet.
  EXPECT_EQ(read_text(folder_ / "s.json"), "{\n  \"a\": 1,\n  \"b\": 2\n}");
  ok("set", {{"rid", second}, {"key", "n"}, {"value", json::array()}});
  ok("save", {{"rid", second}});
  EXPECT_EQ(read_text(folder_ / "s.json"), "{\n  \"n\": []\n}");

  // Closing the resource forgets the path; the next load reads the file again.
  app_->app_resources().close(second.get<uint32_t>());
  EXPECT_EQ(ok("get_store", {{"path", "s.json"}}), nullptr);
  json third = ok("load", {{"path", "s.json"}});
  // entries answers with [key, value] pairs.
  EXPECT_EQ(ok("entries", {{"rid", third}}), json::array({json::array({"n", json::array()})}));
}

TEST_F(StoreServiceTest, EveryNameOfOneFileOpensOneStore) {
  write_file("real.json", "{\"a\": 1}");
  std::filesystem::create_symlink("real.json", folder_ / "link.json");
  std::filesystem::create_directory_symlink(".", folder_ / "alias");
  json rid = ok("load", {{"path", "link.json"}, {"autoSave", false}});
  for (const char* name : {"real.json", "alias/real.json", "alias/link.json"}) {
    // Stores are keyed by the file a name resolves to, so a symlink, a folder alias and their
    // combination all give the first id back.
    EXPECT_EQ(ok("load", {{"path", name}}), rid) << name;
    EXPECT_EQ(ok("get_store", {{"path", name}}), rid) << name;
  }
  // A change through one name is the change of every name, and the save goes to the file.
  ok("set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  ok("save", {{"rid", rid}});
  // The save writes through the link into real.json and leaves the link in place.
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.json"));
  EXPECT_EQ(read_text(folder_ / "real.json"), "{\n  \"a\": 1,\n  \"b\": 2\n}");
  app_->app_resources().close(rid.get<uint32_t>());
  EXPECT_EQ(ok("get_store", {{"path", "real.json"}}), nullptr) << "closing forgets the file under all its names";

  // The system reads a name up to its first NUL, so such a name would be one more name of real.json.
  const std::string with_nul("real.json\0x", 11);
  for (const char* command : {"load", "get_store"})
    EXPECT_EQ(failure(command, {{"path", with_nul}}), "the store path must not contain a NUL character") << command;
}

TEST_F(StoreServiceTest, LoadArgumentsAndPathsAreChecked) {
  // A string, a negative number, a fraction and an array all fail with the same message, while
  // false and unsigned integers are accepted in other tests.
  for (json bad : {json("soon"), json(-1), json(1.5), json::array()}) {
    EXPECT_EQ(failure("load", {{"path", "a.json"}, {"autoSave", bad}}),
              "invalid args `autoSave` for command `load`: data did not match any variant of untagged enum AutoSave")
        << bad;
  }
  // Unknown serializer and deserializer names fail, and the message names them.
  EXPECT_EQ(failure("load", {{"path", "a.json"}, {"serializeFnName", "yaml"}}), "Serialize Function \"yaml\" not found");
  EXPECT_EQ(failure("load", {{"path", "a.json"}, {"deserializeFnName", "toml"}}),
            "Deserialize Function \"toml\" not found");
  EXPECT_EQ(failure("load", json::object()), "invalid args `path` for command `load`: command load missing required key path");
  for (const char* refused : {"../escape.json", "/tmp/abs.json", "sub/../../x.json"}) {
    std::string text = failure("load", {{"path", refused}});
    EXPECT_NE(text.find("must be relative"), std::string::npos) << text;
    // get_store also refuses these paths, with some message that is not empty.
    EXPECT_FALSE(failure("get_store", {{"path", refused}}).empty());
  }
  // None of the refused calls created a folder or a file.
  EXPECT_TRUE(std::filesystem::is_empty(data_home_));

  // The longest delay a page can give still makes a working timer.
  json rid = ok("load", {{"path", "late.json"}, {"autoSave", std::numeric_limits<uint64_t>::max()}});
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  EXPECT_FALSE(std::filesystem::exists(folder_ / "late.json"));
}

TEST_F(StoreServiceTest, RidCommandsAnswerAndSendChangeEvents) {
  // autoSave 0 writes each change at once, creating the "sub" folder as needed.
  json rid = ok("load", {{"path", "sub/e.json"}, {"autoSave", 0}});
  // A missing value is an argument error; it is not taken as null.
  EXPECT_EQ(failure("set", {{"rid", rid}, {"key", "k"}}),
            "invalid args `value` for command `set`: command set missing required key value");
  EXPECT_EQ(failure("keys", {{"rid", 12}}), "The resource id 12 is invalid.");
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  EXPECT_EQ(read_text(folder_ / "sub/e.json"), "{\n  \"k\": \"v\"\n}");
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "k"}}), true);
  EXPECT_EQ(ok("keys", {{"rid", rid}}), json::array({"k"}));
  EXPECT_EQ(ok("values", {{"rid", rid}}), json::array({"v"}));
  // delete answers whether the key was present.
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "gone"}}), false);
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "k"}}), true);
  ok("set", {{"rid", rid}, {"key", "z"}, {"value", 1}});
  EXPECT_EQ(ok("reset", {{"rid", rid}}), nullptr);
  EXPECT_EQ(ok("length", {{"rid", rid}}), 0);
  // Because of autoSave 0, reset writes the emptied store immediately.
  EXPECT_EQ(read_text(folder_ / "sub/e.json"), "{}");
  EXPECT_EQ(ok("reload", {{"rid", rid}}), nullptr);

  std::lock_guard lock(events_mutex_);
  // Four events are recorded: set k, delete k, set z, and reset removing z. Deleting "gone" and
  // reloading emit nothing.
  ASSERT_EQ(events_.size(), 4u);
  const std::string path = (folder_ / "sub/e.json").string();
  EXPECT_EQ(events_[0].first, "store://change");
  EXPECT_EQ(events_[0].second,
            (json{{"path", path}, {"resourceId", rid}, {"key", "k"}, {"value", "v"}, {"exists", true}}));
  EXPECT_EQ(events_[1].second["exists"], false);
  // The removal event carries a null value with exists false, and the path is the absolute file
  // path.
  EXPECT_EQ(events_[3].second, (json{{"path", path}, {"resourceId", rid}, {"key", "z"}, {"value", nullptr},
                                     {"exists", false}}));
}

TEST_F(StoreServiceTest, BrokenFilesOpenEmptyAndReloadReportsThem) {
  write_file("array.json", "[1]");
  json rid = ok("load", {{"path", "array.json"}});
  // load opens the broken file as an empty store instead of failing; only reload reports the
  // error, with the prefix shown.
  EXPECT_EQ(ok("length", {{"rid", rid}}), 0);
  EXPECT_EQ(failure("reload", {{"rid", rid}}), "Failed to deserialize store. invalid type: sequence, expected a map");
}

TEST_F(StoreServiceTest, ExitSavesEveryOpenStore) {
  json kept = ok("load", {{"path", "kept.json"}, {"autoSave", false}});
  ok("load", {{"path", "new/empty.json"}});
  ok("set", {{"rid", kept}, {"key", "x"}, {"value", 1}});
  EXPECT_FALSE(std::filesystem::exists(folder_ / "kept.json"));
  exit();
  // Exit writes stores with autoSave false and ones that never changed, creating folders such as
  // "new" on the way; an empty store is written as "{}".
  EXPECT_EQ(read_text(folder_ / "kept.json"), "{\n  \"x\": 1\n}");
  EXPECT_EQ(read_text(folder_ / "new/empty.json"), "{}");
}

}  // namespace
}  // namespace weft::store
