#pragma once
// Native dialogs owned by a window: message, question and confirmation dialogs, and the file
// dialogs for opening and saving. Shown from the main thread; the answer comes later, on the main
// thread, through the callback.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace weft::platform {

enum class MessageKind { Info, Warning, Error };

// The buttons of a message dialog: the system's own, or the labels given (first = affirmative).
enum class MessageButtons { Ok, YesNo, OkCancel, Custom };

struct MessageDialogSpec {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::vector<std::string> labels;  // Custom only, in button order
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogSpec {
  bool save = false;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> folder;  // where the dialog opens
  std::optional<std::string> file_name;         // the proposed name
  bool multiple = false;
  bool directory = false;  // pick folders
  bool can_create_directories = false;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `done` gets the index of the pressed button: for Ok 0; YesNo and OkCancel 0 and 1; Custom the
  // label's index. None when the dialog was closed without a button.
  virtual void show_message(NativeWindow* owner, const MessageDialogSpec& spec,
                            std::function<void(std::optional<size_t>)> done) = 0;
  // `done` gets the chosen paths; none when the user cancelled.
  virtual void show_file_dialog(NativeWindow* owner, const FileDialogSpec& spec,
                                std::function<void(std::vector<std::filesystem::path>)> done) = 0;
};

}  // namespace weft::platform
