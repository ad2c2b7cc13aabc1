#pragma once
// Dialogs for unit tests: each dialog shown is recorded with its answer callback, which the test
// calls as the user would.

#include <vector>

#include "platform/dialogs.hpp"

namespace weft::platform::fake {

class FakeDialogs final : public Dialogs {
 public:
  struct ShownMessage {
    NativeWindow* owner;
    MessageDialogSpec spec;
    std::function<void(std::optional<size_t>)> done;
  };
  struct ShownFileDialog {
    NativeWindow* owner;
    FileDialogSpec spec;
    std::function<void(std::vector<std::filesystem::path>)> done;
  };

  void show_message(NativeWindow* owner, const MessageDialogSpec& spec,
                    std::function<void(std::optional<size_t>)> done) override {
    messages.push_back({owner, spec, std::move(done)});
  }
  void show_file_dialog(NativeWindow* owner, const FileDialogSpec& spec,
                        std::function<void(std::vector<std::filesystem::path>)> done) override {
    file_dialogs.push_back({owner, spec, std::move(done)});
  }

  std::vector<ShownMessage> messages;
  std::vector<ShownFileDialog> file_dialogs;
};

}  // namespace weft::platform::fake
