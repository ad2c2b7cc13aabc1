/*
 * Tests the dialog service against a fake dialog provider that records each dialog it is asked to
 * show instead of showing it. Each test starts a command through start(), inspects the message or
 * file dialog the fake recorded, then plays the user by calling that dialog's done callback and
 * checks the answer that arrives through the reply sink. The fixture rebuilds the app so it
 * carries the file-system service and one window labelled "main". That window gives dialogs an
 * owner, and the service lets picked paths widen the file-system scope that later file commands
 * honour. One answer slot is shared between the fixture and every reply callback, so tests reset
 * it between calls.
 */
#include "fs_dialog/dialog_service.hpp"

#include <gtest/gtest.h>

#include "fake/fake_dialogs.hpp"
#include "fs_test_support.hpp"

namespace weft::fs_dialog::testing {
namespace {

using nlohmann::json;
using platform::MessageButtons;

class DialogServiceTest : public FsServiceTest {
 protected:
  // The fake keeps every requested dialog in its messages and file_dialogs lists, each with its
  // spec, owner and done callback, so tests can both inspect the request and answer it later.
  std::shared_ptr<platform::fake::FakeDialogs> dialogs = std::make_shared<platform::fake::FakeDialogs>();
  std::shared_ptr<DialogService> dialog_service = std::make_shared<DialogService>(dialogs);
  // A shared_ptr so the reply lambda can hold its own copy of the pointer and write into the same
  // slot the test reads, even though the reply only comes when a test calls done.
  std::shared_ptr<std::optional<Answer>> answer = std::make_shared<std::optional<Answer>>();

  DialogServiceTest() {
    // The dialog service finds the file-system service among the program's services.
    shell::AppBuilder builder;
    // Registration has to succeed before the rebuild; otherwise the app built below has no
    // file-system service and picked paths could not join its scope.
    EXPECT_TRUE(builder.register_service(service));
    rebuild_app(std::move(builder));
  }

  // Replaces app with one built from builder, keeping the authority of the app the base fixture
  // made, and adds a window and webview both labelled "main" so invocations aimed at "main" find
  // an owner.
  void rebuild_app(shell::AppBuilder builder);

  // Starts a dialog call; the answer arrives when the test plays the user.
  void start(const std::string& command, json payload) {
    shell::CommandInvocation invocation;
    invocation.command = command;
    invocation.window_label = "main";
    invocation.webview_label = "main";
    invocation.payload = std::move(payload);
    // Copying the shared pointer into the lambda keeps the slot alive for as long as the reply
    // sink holds the callback.
    auto slot = answer;
    invocation.reply = shell::ReplySink([slot](shell::CommandReply reply) { *slot = Answer{reply.ok, reply.body}; });
    // true only means the service took the command; the answer comes later, when the test calls
    // the dialog's done.
    ASSERT_TRUE(dialog_service->handle_command(app, invocation));
  }
};

void DialogServiceTest::rebuild_app(shell::AppBuilder builder) {
  weft::context::ApplicationContext context;
  // The package name becomes the default dialog title, as TitleKindOwnerAndBadArguments checks.
  context.package.name = "Keyloft";
  context.authority = app->context().authority;
  app = std::make_shared<shell::App>(std::move(builder), std::move(context), platform,
                                     std::vector<std::shared_ptr<shell::Service>>{});
  shell::WindowRecord record;
  record.label = "main";
  record.window = std::move(*platform.create_window({}, {}));
  platform::WebViewAttributes attributes;
  record.webview = std::move(*platform.create_webview(*record.window, attributes, {}));
  record.webview_label = "main";
  app->add_window(std::move(record));
}

// Each case gives the payload, the buttons and labels the fake must receive, the index the user
// presses (nullopt for closing the dialog) and the boolean answer. Any custom label switches to
// Custom and fills in the default label for the other button: for example, ask with yesButtonLabel
// "Sure" sends labels {"Sure", "No"}, and pressing index 1 answers false.
TEST_F(DialogServiceTest, ButtonsLabelsAndAnswers) {
  struct Case {
    const char* command;
    json payload;
    MessageButtons buttons;
    std::vector<std::string> labels;
    std::optional<size_t> pressed;
    bool expected;
  };
  const Case cases[] = {
      {"message", {{"message", "m"}}, MessageButtons::Ok, {}, 0, true},
      {"message", {{"message", "m"}}, MessageButtons::Ok, {}, std::nullopt, false},
      {"message", {{"message", "m"}, {"okButtonLabel", "Fine"}}, MessageButtons::Custom, {"Fine"}, 0, true},
      {"ask", {{"message", "m"}}, MessageButtons::YesNo, {}, 0, true},
      {"ask", {{"message", "m"}}, MessageButtons::YesNo, {}, 1, false},
      {"ask", {{"message", "m"}, {"yesButtonLabel", "Sure"}}, MessageButtons::Custom, {"Sure", "No"}, 1, false},
      {"ask", {{"message", "m"}, {"noButtonLabel", "Nope"}}, MessageButtons::Custom, {"Yes", "Nope"}, 0, true},
      {"confirm", {{"message", "m"}}, MessageButtons::OkCancel, {}, 1, false},
      {"confirm", {{"message", "m"}, {"cancelButtonLabel", "Stop"}}, MessageButtons::Custom, {"Ok", "Stop"}, 0, true},
      // The answer compares labels: two equal labels both count as the first.
      {"confirm", {{"message", "m"}, {"okButtonLabel", "Go"}, {"cancelButtonLabel", "Go"}}, MessageButtons::Custom,
       {"Go", "Go"}, 1, true},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so messages[0] and has_value() refer to this case only.
    dialogs->messages.clear();
    answer->reset();
    start(c.command, c.payload);
    ASSERT_EQ(dialogs->messages.size(), 1u) << c.payload.dump();
    const auto& shown = dialogs->messages[0];
    EXPECT_EQ(shown.spec.buttons, c.buttons) << c.payload.dump();
    EXPECT_EQ(shown.spec.labels, c.labels) << c.payload.dump();
    // No answer may exist before done: the service waits for the user.
    EXPECT_FALSE(answer->has_value());
    shown.done(c.pressed);
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->json(), c.expected) << c.command << " " << c.payload.dump();
  }
}

// The first call shows a warning titled with the package name and owned by the main window. The
// second passes kind as a number, which is refused with an argument error before any dialog is
// made, so the count stays at 1.
TEST_F(DialogServiceTest, TitleKindOwnerAndBadArguments) {
  start("message", json{{"message", "hello"}, {"kind", "warning"}});
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].spec.title, "Keyloft");
  EXPECT_EQ(dialogs->messages[0].spec.message, "hello");
  EXPECT_EQ(dialogs->messages[0].spec.kind, platform::MessageKind::Warning);
  EXPECT_NE(dialogs->messages[0].owner, nullptr);

  start("message", json{{"message", "hello"}, {"title", "T"}, {"kind", 3}});
  ASSERT_TRUE(answer->has_value());
  EXPECT_FALSE((*answer)->ok);
  EXPECT_EQ((*answer)->text(), "invalid args `kind` for command `message`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(dialogs->messages.size(), 1u);
}

// Kind strings match ignoring letter case; an unknown word, an empty string or null falls back to
// Info. Messages pile up across iterations, so back() is the one just shown.
TEST_F(DialogServiceTest, TheKindIsReadWithoutRegardToLetterCase) {
  using platform::MessageKind;
  const std::pair<json, MessageKind> cases[] = {
      {"WARNING", MessageKind::Warning}, {"Warning", MessageKind::Warning}, {"warning", MessageKind::Warning},
      {"ERROR", MessageKind::Error},     {"eRrOr", MessageKind::Error},     {"info", MessageKind::Info},
      {"warnings", MessageKind::Info},   {"", MessageKind::Info},           {nullptr, MessageKind::Info},
  };
  for (const auto& [kind, expected] : cases) {
    start("message", json{{"message", "m"}, {"kind", kind}});
    ASSERT_FALSE(dialogs->messages.empty());
    EXPECT_EQ(dialogs->messages.back().spec.kind, expected) << kind;
  }
}

// A defaultPath naming a file is split into the folder and file_name of the spec. Picking adds
// only that file to the file-system scope: its neighbour in the same folder stays forbidden.
TEST_F(DialogServiceTest, PickedFilesJoinTheFileSystemScope) {
  folder.write("picked.txt", "mine");
  folder.write("neighbour.txt", "not mine");
  start("open", json{{"options", {{"multiple", true}, {"defaultPath", (folder.path / "picked.txt").string()}}}});
  ASSERT_EQ(dialogs->file_dialogs.size(), 1u);
  EXPECT_EQ(dialogs->file_dialogs[0].spec.folder, folder.path);
  EXPECT_EQ(dialogs->file_dialogs[0].spec.file_name, "picked.txt");
  dialogs->file_dialogs[0].done({folder.path / "picked.txt"});
  // With multiple set, the answer is an array even for a single pick.
  EXPECT_EQ((*answer)->json(), json::array({(folder.path / "picked.txt").string()}));

  EXPECT_EQ(ok("read_file", json{{"path", (folder.path / "picked.txt").string()}}).bytes(),
            (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  const auto neighbour = (folder.path / "neighbour.txt").string();
  EXPECT_EQ(refused("read_file", json{{"path", neighbour}}), "forbidden path: " + neighbour);
}

// A folder picked with recursive admits its whole tree, and a saved path admits a later write_file
// to it. Cancelling a plain open answers null.
TEST_F(DialogServiceTest, PickedFoldersAndSavedFiles) {
  fs::create_directories(folder.path / "tree" / "deep");
  folder.write("tree/deep/a.txt", "a");
  start("open", json{{"options", {{"directory", true}, {"recursive", true}, {"defaultPath", folder.path.string()}}}});
  ASSERT_EQ(dialogs->file_dialogs.size(), 1u);
  EXPECT_TRUE(dialogs->file_dialogs[0].spec.directory);
  EXPECT_EQ(dialogs->file_dialogs[0].spec.folder, folder.path);
  EXPECT_EQ(dialogs->file_dialogs[0].spec.file_name, std::nullopt);
  dialogs->file_dialogs[0].done({folder.path / "tree"});
  // Without multiple, a single pick is answered as one string, not an array.
  EXPECT_EQ((*answer)->json(), (folder.path / "tree").string());
  ok("read_file", json{{"path", (folder.path / "tree" / "deep" / "a.txt").string()}});

  start("save", json{{"options", {{"filters", {{{"name", "Text"}, {"extensions", {"txt"}}}}}}}});
  ASSERT_EQ(dialogs->file_dialogs.size(), 2u);
  ASSERT_EQ(dialogs->file_dialogs[1].spec.filters.size(), 1u);
  EXPECT_EQ(dialogs->file_dialogs[1].spec.filters[0].extensions, std::vector<std::string>{"txt"});
  dialogs->file_dialogs[1].done({folder.path / "saved.txt"});
  ok("write_file", shell::RawBytes{'s'}, platform::HeaderList{{"path", (folder.path / "saved.txt").string()}});
  EXPECT_EQ(folder.read("saved.txt"), "s");

  // Even empty options open a dialog; an empty list from done means the user picked nothing.
  start("open", json::object());
  dialogs->file_dialogs[2].done({});
  EXPECT_EQ((*answer)->json(), nullptr);
}

}  // namespace
}  // namespace weft::fs_dialog::testing
