// One store on its own: entries, change events, reload, saving and the debounced auto-save.

#include "store/store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "store/file_io.hpp"

namespace weft::store {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Reads the whole file as raw bytes, so tests compare a store file's exact text, whitespace and
// missing final newline included.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Creates missing parent folders first; the stream is a temporary, so it is flushed and closed
// before the next statement opens the file.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The number under "n" in a store file that the store wrote.
int store_file_value(const std::filesystem::path& path) {
  // Parses with the same reader the stores use; a file that does not parse, or has no "n", reads
  // as 0.
  auto entries = read_store_text(read_text(path));
  return entries ? entries->value("n", 0) : 0;
}

// A temporary folder, a timer thread, and stores whose events and saves are counted.
class StoreTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place, so pattern then names the created folder, and ASSERT_NE
  // ends SetUp early if it fails. The io_context runs on its own thread so auto-save timers fire
  // while the test thread sleeps or polls.
  void SetUp() override {
    char pattern[] = "/tmp/keyloft-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    timer_thread_ = std::thread([this] { io_.run(); });
  }
  // Dropping the work guard first lets io_.run() return once nothing is pending; joining before
  // that would wait forever.
  void TearDown() override {
    work_.reset();
    timer_thread_.join();
    std::filesystem::remove_all(folder_);
  }

  // Each store saves through a function that counts its calls in saves_ before serializing, and
  // records every change payload. A delay of std::nullopt means no auto-save; timers run on
  // timer_thread_.
  std::shared_ptr<Store> make_store(std::string name, std::optional<std::chrono::milliseconds> delay) {
    StoreSetup setup;
    setup.path = folder_ / name;
    setup.save = [this](const json& entries) -> weft::Result<std::string> {
      ++saves_;
      return write_store_text(entries);
    };
    setup.load = [](std::string_view bytes) { return read_store_text(bytes); };
    setup.auto_save_delay = delay;
    setup.open_stores = open_stores_;
    // Guarded by events_mutex_, the same lock take_events takes.
    setup.send_change = [this](const nlohmann::ordered_json& payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(payload);
    };
    setup.executor = io_.get_executor();
    return std::make_shared<Store>(std::move(setup));
  }

  // Swaps in an empty list under the lock, so each check sees only the events sent since the
  // previous call.
  std::vector<nlohmann::ordered_json> take_events() {
    std::lock_guard lock(events_mutex_);
    return std::exchange(events_, {});
  }

  std::filesystem::path folder_;
  asio::io_context io_;
  // Keeps io_.run() from returning while no timer is pending; declared after io_, so it is built
  // from a constructed context.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread timer_thread_;
  // Shared by the stores of a test; a store whose path is in it reports the stored id as
  // resourceId, otherwise null.
  std::shared_ptr<OpenStoreTable> open_stores_ = std::make_shared<OpenStoreTable>();
  // Atomic because auto-saves run on timer_thread_ while the test thread reads the count.
  std::atomic<int> saves_{0};
  std::mutex events_mutex_;
  std::vector<nlohmann::ordered_json> events_;
};

TEST_F(StoreTest, EntriesAnswerAndEveryChangeSendsItsEvents) {
  auto store = make_store("s.json", std::nullopt);
  // A missing key gives null with false; the flag is what tells it apart from a key stored as
  // null.
  EXPECT_EQ(store->get("k"), (std::pair<json, bool>{nullptr, false}));
  store->set("k", nullptr);
  EXPECT_EQ(store->get("k"), (std::pair<json, bool>{nullptr, true}));
  EXPECT_TRUE(store->has("k"));
  store->set("k", 5);
  store->set("k", 5);  // an unchanged value still sends its event
  store->set("j", "t");
  EXPECT_EQ(store->length(), 2u);
  EXPECT_EQ(store->keys().size(), 2u);
  // entries() pairs keys() and values() by index as [key, value] arrays, so the three listings
  // share one order.
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(store->entries()[i], json::array({store->keys()[i], store->values()[i]}));
  EXPECT_FALSE(store->remove("missing"));
  EXPECT_TRUE(store->remove("j"));
  EXPECT_FALSE(store->has("j"));

  const std::string path = (folder_ / "s.json").string();
  auto events = take_events();
  // Five events: three sets of "k", the set of "j" and the removal of "j"; removing "missing" sent
  // nothing.
  ASSERT_EQ(events.size(), 5u);
  // Compares dumped text so the member order path, resourceId, key, value, exists is checked too;
  // resourceId is null while the path is not in the table.
  EXPECT_EQ(events[0].dump(), nlohmann::ordered_json({{"path", path}, {"resourceId", nullptr}, {"key", "k"},
                                                      {"value", nullptr}, {"exists", true}}).dump());
  EXPECT_EQ(events[1]["value"], 5);
  EXPECT_EQ(events[2]["value"], 5);
  EXPECT_EQ(events[3]["value"], "t");
  EXPECT_EQ(events[4].dump(), nlohmann::ordered_json({{"path", path}, {"resourceId", nullptr}, {"key", "j"},
                                                      {"value", nullptr}, {"exists", false}}).dump());

  // Once the path is in the open-stores table, the events carry its id.
  {
    // locked_set is called with the table's lock held; the block releases it before the store is
    // changed.
    auto lock = open_stores_->lock();
    open_stores_->locked_set(store->path(), 77);
  }
  store->set("a", 1);
  store->clear();
  events = take_events();
  // Three events: the set of "a", then one removal from clear for each of the two keys left, "k"
  // and "a".
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["resourceId"], 77);
  EXPECT_EQ(events[1]["exists"], false);
  EXPECT_EQ(events[2]["exists"], false);
  EXPECT_EQ(store->length(), 0u);
  store->clear();  // an empty store has nothing to report
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(saves_, 0);  // no auto-save configured
}

TEST_F(StoreTest, ZeroDelaySavesWithinTheChange) {
  auto store = make_store("sub/dir/s.json", 0ms);
  store->set("a", json{{"z", 1}, {"b", true}});
  // With a zero delay the file, with its missing sub/dir folders, is written before set returns;
  // keys come out sorted, indented by two spaces, with no final newline.
  EXPECT_EQ(read_text(folder_ / "sub/dir/s.json"), "{\n  \"a\": {\n    \"b\": true,\n    \"z\": 1\n  }\n}");
  // Removing a missing key changes nothing, so no save runs and the count stays at 1.
  EXPECT_FALSE(store->remove("nothing"));
  EXPECT_EQ(saves_, 1);
  store->clear();
  EXPECT_EQ(read_text(folder_ / "sub/dir/s.json"), "{}");
  // Only the store file is left: the temporary file went into it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "sub/dir"), {}), 1);
}

TEST_F(StoreTest, ABurstOfChangesIsWrittenOnceAfterTheLastOne) {
  auto store = make_store("s.json", 300ms);
  // Each change restarts the 300 ms wait: after the last of five changes only 50 ms pass, so
  // nothing is written yet.
  for (int i = 0; i < 5; ++i) {
    store->set("n", i);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(saves_, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "s.json"));
  // The rename makes the file appear whole, so its existence marks the end of the write.
  for (int waited = 0; waited < 200 && !std::filesystem::exists(folder_ / "s.json"); ++waited)
    std::this_thread::sleep_for(10ms);
  // Polling allows up to 200 × 10 ms = 2 s; one save covers the whole burst and holds the last
  // value, 4.
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(read_text(folder_ / "s.json"), "{\n  \"n\": 4\n}");
  // 400 ms passes the delay again with no new change, and no second save follows.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(saves_, 1);
}

TEST_F(StoreTest, ChangesThatNeverPauseAreStillWrittenAndWrittenAgain) {
  auto store = make_store("busy.json", kDefaultAutoSaveDelay);
  const std::filesystem::path file = folder_ / "busy.json";
  // A change every 10 ms, far inside the 100 ms delay, for at most five seconds per write.
  int changes = 0;
  // Sets "n" to a rising count every 10 ms until written() holds or 5 s pass, then returns
  // written(); the debounce alone would never fire at this pace.
  auto change_until = [&](auto written) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!written() && std::chrono::steady_clock::now() < deadline) {
      store->set("n", ++changes);
      std::this_thread::sleep_for(10ms);
    }
    return written();
  };
  ASSERT_TRUE(change_until([&] { return std::filesystem::exists(file); })) << "never written while changes went on";
  // The written value is a change already made, so it lies between 1 and the number of changes so
  // far.
  const int first = store_file_value(file);
  EXPECT_GE(first, 1);
  EXPECT_LE(first, changes);
  // The next change opens a new bounded wait.
  ASSERT_TRUE(change_until([&] { return store_file_value(file) != first; })) << "written once only";
  // A later write carries a later count, so it is larger than the first.
  EXPECT_GT(store_file_value(file), first);
}

TEST_F(StoreTest, SaveCancelsThePendingAutoSaveAndClosingWritesAWaitingChange) {
  auto store = make_store("a.json", 200ms);
  store->set("x", 1);
  // An explicit save writes at once; the check after 400 ms, twice the delay, shows it also
  // cancelled the auto-save the change had set up.
  ASSERT_TRUE(store->save());
  EXPECT_EQ(saves_, 1);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(saves_, 1);

  store->set("x", 2);
  // Releasing the last shared_ptr destroys the store, and its pending change is written during
  // destruction, so the count is 2 right after.
  store.reset();  // the last holder lets go while the change waits
  EXPECT_EQ(saves_, 2);
  EXPECT_EQ(read_text(folder_ / "a.json"), "{\n  \"x\": 2\n}");
}

TEST_F(StoreTest, WithoutAutoSaveOnlySaveWrites) {
  auto store = make_store("b.json", std::nullopt);
  store->set("x", 1);
  // Without an auto-save delay, destroying the store with an unsaved change writes nothing.
  store.reset();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "b.json"));
  EXPECT_EQ(saves_, 0);
}

TEST_F(StoreTest, OpeningMergesTheFileAndReloadReportsItsFailures) {
  write_text(folder_ / "r.json", "{\"a\": 1, \"b\": 2}");
  auto store = make_store("r.json", std::nullopt);
  store->load_at_open();
  EXPECT_EQ(store->get("a").first, 1);
  store->set("b", 20);
  store->set("mem", true);
  write_text(folder_ / "r.json", "{\"a\": 10, \"c\": 3}");
  // Reload merges: "a" takes the file's 10, "c" is added, and "b" (20) and "mem", absent from the
  // new file, stay, giving four entries.
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->entries().size(), 4u);
  EXPECT_EQ(store->get("a").first, 10);  // the file's keys replace
  EXPECT_EQ(store->get("b").first, 20);  // keys only in memory stay
  EXPECT_EQ(store->get("c").first, 3);
  // Discards the events of the sets above so the later check sees only what reload sent.
  take_events();

  write_text(folder_ / "r.json", "[1, 2]");
  auto failed = store->reload();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to deserialize store. invalid type: sequence, expected a map");
  std::filesystem::remove(folder_ / "r.json");
  failed = store->reload();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(store->length(), 4u);  // failures change nothing
  EXPECT_TRUE(take_events().empty());  // reload sends no events
  EXPECT_EQ(saves_, 0);
}

TEST_F(StoreTest, AnUnparsableFileOpensEmptyAndIsKeptAsideBeforeTheNextSave) {
  write_text(folder_ / "c.json", "{broken");
  write_text(folder_ / "c.json.corrupt", "older");
  auto store = make_store("c.json", std::nullopt);
  store->load_at_open();
  // A file that does not parse leaves the store empty and the file as it was.
  EXPECT_EQ(store->length(), 0u);
  EXPECT_EQ(read_text(folder_ / "c.json"), "{broken");  // untouched until a save
  // The first save moves the unparsable file to the first free name, ".corrupt.1" since ".corrupt"
  // exists, and writes the store in its place.
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(folder_ / "c.json"), "{}");
  EXPECT_EQ(read_text(folder_ / "c.json.corrupt"), "older");
  EXPECT_EQ(read_text(folder_ / "c.json.corrupt.1"), "{broken");
  // The file the first save wrote is the store's own output, so the second save moves nothing
  // aside.
  ASSERT_TRUE(store->save());  // set aside once only
  EXPECT_FALSE(std::filesystem::exists(folder_ / "c.json.corrupt.2"));
}

TEST_F(StoreTest, AFileNestedTooDeepOpensEmptyAndIsKeptAside) {
  constexpr size_t kDepth = 100000;
  // 100000 opening brackets then 100000 closing ones: well-formed JSON whose depth the reader
  // refuses.
  const std::string deep = "{\"k\": " + std::string(kDepth, '[') + std::string(kDepth, ']') + "}";
  write_text(folder_ / "deep.json", deep);
  auto store = make_store("deep.json", std::nullopt);
  store->load_at_open();
  EXPECT_EQ(store->get("k"), (std::pair<json, bool>{nullptr, false}));
  EXPECT_EQ(store->length(), 0u);
  // Reloading the same file fails with the recursion-limit text and keeps the store empty.
  auto reloaded = store->reload();
  ASSERT_FALSE(reloaded);
  EXPECT_EQ(reloaded.error().message, "Failed to deserialize store. recursion limit exceeded");
  store->set("fresh", 1);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(folder_ / "deep.json"), "{\n  \"fresh\": 1\n}");
  EXPECT_EQ(read_text(folder_ / "deep.json.corrupt"), deep);
}

TEST_F(StoreTest, FailedSavesReportTheSystemTextAndKeepEverything) {
  write_text(folder_ / "plain", "a file, not a folder");
  auto store = make_store("plain/s.json", std::nullopt);
  store->set("k", 1);
  auto saved = store->save();
  ASSERT_FALSE(saved);
  // "plain" is a file, so the folder for s.json cannot be made; the failure carries the system
  // text and number, and the entry stays in memory.
  EXPECT_EQ(saved.error().message, "Not a directory (os error 20)");
  EXPECT_EQ(store->get("k").first, 1);

  // A failing save function is reported with its own text.
  StoreSetup setup;
  setup.path = folder_ / "f.json";
  // A save function that returns an error stops the save before the file is touched.
  setup.save = [](const json&) -> weft::Result<std::string> { return weft::fail("no way"); };
  setup.load = [](std::string_view bytes) { return read_store_text(bytes); };
  setup.open_stores = open_stores_;
  setup.executor = io_.get_executor();
  write_text(folder_ / "f.json", "{\"old\": 1}");
  auto failing = std::make_shared<Store>(std::move(setup));
  saved = failing->save();
  ASSERT_FALSE(saved);
  // The function's text is prefixed with "Failed to serialize store. " and the file keeps its old
  // content.
  EXPECT_EQ(saved.error().message, "Failed to serialize store. no way");
  EXPECT_EQ(read_text(folder_ / "f.json"), "{\"old\": 1}");
}

TEST(FileIo, ReplacingKeepsTheOldContentWhenTheWriteCannotHappen) {
  char pattern[] = "/tmp/keyloft-store-io-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  ASSERT_TRUE(replace_file(folder / "x.json", "first"));
  ASSERT_TRUE(replace_file(folder / "x.json", "second"));
  EXPECT_EQ(read_text(folder / "x.json"), "second");
  // Skipped for root, whose access is not limited by the folder's permission bits.
  if (geteuid() != 0) {
    // Read and search only: the folder can take no new entry, so the replacement is refused and
    // the old content stays.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto refused = replace_file(folder / "x.json", "third");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Permission denied (os error 13)");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(read_text(folder / "x.json"), "second");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace weft::store
