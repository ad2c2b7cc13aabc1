// The "image" service answering calls on the fake platform.

#include "image/image_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "fake_app.hpp"
#include "image_test_support.hpp"

namespace weft::image {
namespace {

using nlohmann::json;
using weft::testing::FakeApp;
using weft::testing::RecordedCall;

// One ImageService is registered with the fake app. Two web views let a test call from a view that
// does not own an id.
struct ImageServiceTest : ::testing::Test {
  std::shared_ptr<ImageService> service = std::make_shared<ImageService>();
  FakeApp fake{{service}};

  void SetUp() override {
    fake.add_webview("main");
    fake.add_webview("other");
  }

  // handle_command returns true when it takes the command. Waiting for the task queue to go idle
  // covers answers given from a worker; after that an answer must be recorded.
  RecordedCall call(const std::string& command, json payload, const std::string& webview = "main") {
    RecordedCall recorded(command, std::move(payload), webview);
    EXPECT_TRUE(service->handle_command(fake.app, recorded.invocation)) << command;
    fake.app->tasks().wait_until_idle();
    EXPECT_TRUE(recorded.answered()) << command;
    return recorded;
  }
  // Returns the new resource id, or 0 when the call failed, after noting the failure.
  uint32_t made(const std::string& command, json payload) {
    auto answer = call(command, std::move(payload));
    EXPECT_TRUE(answer.ok()) << answer.value().dump();
    return answer.ok() ? answer.value().get<uint32_t>() : 0;
  }
};

TEST_F(ImageServiceTest, FromBytesOfA32By32Png) {
  auto bytes = testing::file_bytes("icons/plumeko32.png");
  const uint32_t rid = made("from_bytes", {{"bytes", bytes}});
  EXPECT_EQ(call("size", {{"rid", rid}}).value(), (json{{"width", 32}, {"height", 32}}));
  auto rgba = call("rgba", {{"rid", rid}});
  ASSERT_TRUE(rgba.ok());
  // rgba is answered as raw bytes, while size is answered as JSON text with width before height.
  EXPECT_EQ(std::get<shell::RawBytes>((*rgba.answer)->body).size(), 4096u);
  EXPECT_EQ(std::get<shell::JsonText>((*call("size", {{"rid", rid}}).answer)->body).text, R"({"width":32,"height":32})");

  const std::string text = "plain text";
  auto refused = call("from_bytes", {{"bytes", std::vector<uint8_t>(text.begin(), text.end())}});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.value(), "failed to process image: The image format could not be determined");
}

TEST_F(ImageServiceTest, NewKeepsThePixelsAndEachImageHasItsOwnId) {
  const uint32_t first = made("new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 1}, {"height", 2}});
  const uint32_t second = made("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  EXPECT_NE(first, second);
  EXPECT_EQ(std::get<shell::RawBytes>((*call("rgba", {{"rid", first}}).answer)->body),
            (shell::RawBytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(call("size", {{"rid", first}}).value(), (json{{"width", 1}, {"height", 2}}));

  // Ids belong to the calling web view.
  EXPECT_EQ(call("size", {{"rid", first}}, "other").value(), "The resource id " + std::to_string(first) + " is invalid.");
  // Three bytes cannot fill a 1 × 1 picture.
  EXPECT_FALSE(call("new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}).ok());
  // 300 does not fit in a byte, so argument parsing refuses it, naming both the argument and the
  // command.
  EXPECT_EQ(call("new", {{"rgba", {1, 2, 300, 4}}, {"width", 1}, {"height", 1}}).value(),
            "invalid args `rgba` for command `new`: invalid value: integer `300`, expected u8");
}

TEST_F(ImageServiceTest, FromPathReadsTheFile) {
  const uint32_t rid = made("from_path", {{"path", std::string(KEYLOFT_SOURCE_DIR) + "/icons/plumeko.ico"}});
  EXPECT_EQ(call("size", {{"rid", rid}}).value(), (json{{"width", 128}, {"height", 128}}));
  EXPECT_EQ(call("from_path", {{"path", "/nonexistent/x.png"}}).value(), "No such file or directory (os error 2)");
  // A payload without path is refused before any file is touched.
  EXPECT_EQ(call("from_path", json::object()).value(), "invalid args `path` for command `from_path`: command from_path missing required key path");
}

// A file is read on the shell's workers, so that a slow disk holds no window; a file that is no
// image file is refused at once.
TEST_F(ImageServiceTest, FromPathReadsOnAWorkerThread) {
  // The reply sink records whether it ran on a worker thread. The 20-second wait turns a hang into
  // a failure.
  std::promise<bool> on_worker;
  RecordedCall recorded("from_path", {{"path", std::string(KEYLOFT_SOURCE_DIR) + "/icons/plumeko32.png"}});
  recorded.invocation.reply = shell::ReplySink([&](shell::CommandReply reply) {
    EXPECT_TRUE(reply.ok);
    on_worker.set_value(fake.app->tasks().is_worker_thread());
  });
  ASSERT_TRUE(service->handle_command(fake.app, recorded.invocation));
  auto answered = on_worker.get_future();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(answered.get());

  EXPECT_EQ(call("from_path", {{"path", "/dev/zero"}}).value(), "Operation not supported (os error 95)");
}

TEST_F(ImageServiceTest, ARawImageWithoutPixelsIsRefused) {
  auto refused = call("new", {{"rgba", json::array()}, {"width", 0}, {"height", 0}});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.value(), "invalid image: a 0 x 0 image has no pixels; its width and height must be above zero");
}

// handle_command returns false for a command it does not know, and no answer is expected.
TEST_F(ImageServiceTest, UnknownCommandsAreNotTaken) {
  RecordedCall recorded("decode", json::object());
  EXPECT_FALSE(service->handle_command(fake.app, recorded.invocation));
}

}  // namespace
}  // namespace weft::image
