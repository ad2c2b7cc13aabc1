// The program's side of a second launch: the line on standard output, the payload JSON and the
// emission of "single-instance".

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "case_name.hpp"
#include "fake/fake_platform.hpp"
#include "program/run.hpp"
#include "program/second_instance.hpp"
#include "shell/app.hpp"

namespace weft {
namespace {

using namespace std::string_literals;
using keyloft::on_second_instance;
using keyloft::second_instance_line;
using keyloft::SecondInstancePayload;
using keyloft::serialize_second_instance_payload;

struct PayloadCase {
  const char* what;
  SecondInstancePayload payload;
  std::string json;
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.what; }

class PayloadJson : public testing::TestWithParam<PayloadCase> {};

// The JSON must match byte for byte: compact, with args before cwd.
TEST_P(PayloadJson, IsCompactWithTheStringEscapes) {
  const std::string text = serialize_second_instance_payload(GetParam().payload);
  EXPECT_EQ(text, GetParam().json) << GetParam().what;
  // Whatever it escapes, a JSON reader gets the texts back unchanged.
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed.at("args").get<std::vector<std::string>>(), GetParam().payload.args);
  EXPECT_EQ(parsed.at("cwd").get<std::string>(), GetParam().payload.cwd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadJson,
    testing::Values(
        PayloadCase{"the usual launch", {{"/opt/keyloft/keyloft", "--flag1", "--flag2"}, "/home/ada/lessons"},
                    R"({"args":["/opt/keyloft/keyloft","--flag1","--flag2"],"cwd":"/home/ada/lessons"})"},
        PayloadCase{"no arguments, empty folder", {{}, ""}, R"({"args":[],"cwd":""})"},
        PayloadCase{"quotation mark and reverse solidus", {{R"(a "b")"}, R"(C:\Work)"},
                    R"({"args":["a \"b\""],"cwd":"C:\\Work"})"},
        PayloadCase{"the five short escapes", {{"\b\t\n\f\r"}, ""}, R"({"args":["\b\t\n\f\r"],"cwd":""})"},
        PayloadCase{"other controls below U+0020 as \\u", {{"\x01\x1f\0"s}, "\x0b"},
                    R"({"args":["\u0001\u001f\u0000"],"cwd":"\u000b"})"},
        PayloadCase{"solidus, DEL and non-ASCII stand as they are", {{"/a/b", "\x7f", "zoë 日本 🚀"}, "/é"},
                    "{\"args\":[\"/a/b\",\"\x7f\",\"zoë 日本 🚀\"],\"cwd\":\"/é\"}"}),
    testing_support::case_names([](const auto& c) { return std::tuple{c.what}; }));

// The line is the package name, the debug form of the argument list and the folder as it is,
// separated by a comma and a space and ended by a newline. So the list escapes backslashes and
// tabs while the folder keeps them raw. With no arguments and no folder, the line ends in a comma,
// a space and the newline.
TEST(SecondInstanceLine, DoublesBackslashesInTheListButNotInTheFolder) {
  const std::vector<std::string> args = {"C:\\Keyloft\\keyloft.exe", "--flag1", "--flag2"};
  EXPECT_EQ(second_instance_line("Keyloft", args, "C:\\Work\\lessons"),
            "Keyloft, [\"C:\\\\Keyloft\\\\keyloft.exe\", \"--flag1\", \"--flag2\"], C:\\Work\\lessons\n");
  EXPECT_EQ(second_instance_line("Keyloft", {}, ""), "Keyloft, [], \n");
  EXPECT_EQ(second_instance_line("Keyloft", std::vector<std::string>{"e\u0301\t"}, "/tmp/a\tb"),
            "Keyloft, [\"e\\u{301}\\t\"], /tmp/a\tb\n");
}

// A shell application on a fake platform whose package name, Keyloft, heads the printed line;
// emitted collects every event the emitter is handed.
struct Program {
  weft::platform::fake::FakePlatform platform;
  weft::shell::AppHandle app;
  std::vector<std::pair<std::string, nlohmann::json>> emitted;

  Program() {
    context::ApplicationContext context;
    context.package.name = "Keyloft";
    app = std::make_shared<weft::shell::App>(weft::shell::AppBuilder{}, std::move(context), platform,
                                             std::vector<std::shared_ptr<weft::shell::Service>>{});
  }
  // Installs an emitter that records each event with its payload and always reports success.
  void listen() {
    app->set_event_emitter([this](const std::string& event, const nlohmann::json& payload) -> Result<void> {
      emitted.emplace_back(event, payload);
      return {};
    });
  }
};

TEST(OnSecondInstance, WritesTheLineAndEmitsThePayloadToEveryListener) {
  Program program;
  program.listen();
  // Captures standard output so the printed line can be compared exactly.
  testing::internal::CaptureStdout();
  on_second_instance(program.app, {"/opt/k", "a\\b"}, "/home/ada");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Keyloft, [\"/opt/k\", \"a\\\\b\"], /home/ada\n");
  ASSERT_EQ(program.emitted.size(), 1u);
  EXPECT_EQ(program.emitted[0].first, "single-instance");
  EXPECT_EQ(program.emitted[0].second.dump(), R"({"args":["/opt/k","a\\b"],"cwd":"/home/ada"})");
}

TEST(OnSecondInstanceDeathTest, AFailedEmissionIsFatal) {
  // The threadsafe style runs the statement in a freshly started copy of the test binary, so the
  // application and its failing emitter live only in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Program program;
        program.app->set_event_emitter([](const std::string&, const nlohmann::json&) -> Result<void> {
          // The expected exit status 101 and message are matched as a regular expression, which is
          // why the parentheses are escaped.
          return fail("no web view takes the event");
        });
        on_second_instance(program.app, {"/opt/k"}, "/w");
      },
      testing::ExitedWithCode(101), "called `Result::unwrap\\(\\)` on an `Err` value: no web view takes the event");
}

TEST(OnSecondInstanceDeathTest, AStandardOutputWithoutReaderDropsTheLineAndStillEmits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Standard output first becomes a pipe whose reading end is already closed, then is closed
  // outright, so both writes of the line fail while both emissions must still happen. _Exit skips
  // destructors and exit handlers. Its status tells the outcome: 2 if the pipe could not be made,
  // 3 if the count of emitted events is not two.
  EXPECT_EXIT(
      {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) std::_Exit(2);
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        Program program;
        program.listen();
        on_second_instance(program.app, {"/opt/k"}, "/w");
        ::close(STDOUT_FILENO);
        on_second_instance(program.app, {"/opt/k"}, "/w");
        std::_Exit(program.emitted.size() == 2 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace weft
