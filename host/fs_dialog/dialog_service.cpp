/*
 * Serves the dialog commands message, ask, confirm, open and save. Each command reads its
 * arguments, builds a dialog description and hands it to a platform dialogs object, which answers
 * later through a callback that resolves the command's reply. handle_command picks the helper by
 * command name. A helper returns an error only while reading arguments, and that error rejects the
 * reply with its text. Files and folders picked in open or save dialogs are added to the file
 * service's scope when that service exists, and the page script routes `alert` and `confirm` to
 * these commands.
 */
#include "fs_dialog/dialog_service.hpp"

#include <system_error>

#include "base/text.hpp"
#include "bridge/arguments.hpp"
#include "fs_dialog/fs_service.hpp"
#include "gtk_dialogs.hpp"
#include "shell/app.hpp"

namespace weft::fs_dialog {
namespace {

namespace fs = std::filesystem;
using weft::Result;
using platform::MessageButtons;
using shell::CommandInvocation;

// Evaluates `expression` into `name` and returns its error from the enclosing function, so it is
// used only inside functions returning a Result.
#define TRY(name, expression)   \
  auto name = (expression);     \
  if (!name) return std::unexpected(std::move(name).error())

Result<std::optional<std::string>> optional_text(const CommandInvocation& invocation, std::string_view key) {
  return bridge::read_optional_argument<std::string>(invocation, key, &bridge::to_string_value);
}

// "error" and "warning" in any letter case; any other text, or none, is information.
platform::MessageKind kind_from_text(const std::optional<std::string>& kind) {
  if (!kind) return platform::MessageKind::Info;
  if (weft::equal_ignoring_ascii_case(*kind, "warning")) return platform::MessageKind::Warning;
  if (weft::equal_ignoring_ascii_case(*kind, "error")) return platform::MessageKind::Error;
  return platform::MessageKind::Info;
}

// Returns null when no window has the caller's label, and the dialog is then given a null window.
platform::NativeWindow* caller_window(const shell::AppHandle& app, const CommandInvocation& invocation) {
  platform::NativeWindow* window = nullptr;
  app->with_window(invocation.window_label, [&](shell::WindowRecord& record) { window = record.window.get(); });
  return window;
}

// The message, question and confirmation dialogs. `first_key`/`second_key` name the label
// arguments (none for "message"), with the stand-ins used when only one is given.
Result<void> message_command(const shell::AppHandle& app, CommandInvocation& invocation, platform::Dialogs& dialogs,
                             MessageButtons system_buttons, std::string_view first_key, std::string_view first_default,
                             std::string_view second_key, std::string_view second_default) {
  TRY(message, bridge::read_argument<std::string>(invocation, "message", &bridge::to_string_value));
  TRY(title, optional_text(invocation, "title"));
  TRY(kind, optional_text(invocation, "kind"));
  TRY(first, optional_text(invocation, first_key));
  // The second label is read only when the command names a second key, so "message" never looks
  // for one.
  std::optional<std::string> second;
  if (!second_key.empty()) {
    TRY(read, optional_text(invocation, second_key));
    second = std::move(*read);
  }
  platform::MessageDialogSpec spec;
  // Without a title, the package name is used.
  spec.title = title->value_or(app->context().package.name);
  spec.message = std::move(*message);
  spec.kind = kind_from_text(*kind);
  spec.buttons = system_buttons;
  // Example: ask with only yesButtonLabel "Sure" gives the custom labels ["Sure", "No"]. Message
  // with okButtonLabel gives a single label, because its second key is empty.
  const bool custom = first->has_value() || second.has_value();
  if (custom) {
    spec.buttons = MessageButtons::Custom;
    spec.labels.push_back(first->value_or(std::string(first_default)));
    if (!second_key.empty()) spec.labels.push_back(second.value_or(std::string(second_default)));
  }
  // The callback keeps its own copy of the labels to compare against when the dialog answers.
  auto labels = spec.labels;
  dialogs.show_message(caller_window(app, invocation), spec,
                       [reply = invocation.reply, custom, labels](std::optional<size_t> pressed) mutable {
                         // With system buttons only index 0 answers true, and no press (nullopt)
                         // answers false.
                         bool answer = pressed == size_t{0};
                         // With custom labels, the answer is whether the pressed button carries
                         // the first label.
                         if (custom) answer = pressed && *pressed < labels.size() && labels[*pressed] == labels[0];
                         reply.resolve(nlohmann::json(answer));
                       });
  return {};
}

// An absent options argument yields a null pointer, which the readers below treat as all defaults.
// A present value that is not an object fails, naming the `options` argument.
Result<const nlohmann::json*> options_object(const CommandInvocation& invocation) {
  auto options = bridge::optional_argument(invocation, "options");
  if (!options) return std::unexpected(options.error());
  if (*options && !(*options)->is_object()) {
    return weft::fail(bridge::argument_error("options", invocation.command, bridge::invalid_type(**options, "struct")));
  }
  return *options;
}

// A member of the options: its value when present and of the right type.
template <class T>
Result<std::optional<T>> option(const CommandInvocation& invocation, const nlohmann::json* options,
                                std::string_view member) {
  // A missing member and a JSON null are both treated as not given.
  if (!options) return std::optional<T>();
  auto found = options->find(member);
  if (found == options->end() || found->is_null()) return std::optional<T>();
  // Only bool is tested as a boolean; every other T is checked as a string.
  const bool right_type = [&] {
    if constexpr (std::is_same_v<T, bool>) return found->is_boolean();
    else return found->is_string();
  }();
  if (!right_type) {
    return weft::fail(bridge::argument_error(
        "options", invocation.command, bridge::invalid_type(*found, std::is_same_v<T, bool> ? "a boolean" : "a string")));
  }
  return std::optional<T>(found->get<T>());
}

Result<std::vector<platform::FileFilter>> read_filters(const CommandInvocation& invocation, const nlohmann::json* options) {
  std::vector<platform::FileFilter> filters;
  if (!options) return filters;
  auto found = options->find("filters");
  if (found == options->end() || found->is_null()) return filters;
  const auto bad = [&](const nlohmann::json& value, std::string_view expected) {
    return weft::fail(bridge::argument_error("options", invocation.command, bridge::invalid_type(value, expected)));
  };
  if (!found->is_array()) return bad(*found, "a sequence");
  // Each filter needs a string `name` and an array of string `extensions`. A missing member is
  // reported with a null value in the error text.
  for (const auto& entry : *found) {
    if (!entry.is_object()) return bad(entry, "struct DialogFilter");
    platform::FileFilter filter;
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) return bad(name == entry.end() ? nlohmann::json() : *name, "a string");
    filter.name = name->get<std::string>();
    auto extensions = entry.find("extensions");
    if (extensions == entry.end() || !extensions->is_array()) {
      return bad(extensions == entry.end() ? nlohmann::json() : *extensions, "a sequence");
    }
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return bad(extension, "a string");
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Where a file dialog opens: an existing folder itself; otherwise its parent with the last part
// proposed as the name.
void place_at_default_path(platform::FileDialogSpec& spec, const std::optional<std::string>& default_path) {
  // An empty default path is ignored, as a missing one is.
  if (!default_path || default_path->empty()) return;
  const fs::path path(*default_path);
  std::error_code error;
  // Example: "/home/u/notes.txt" that is not a directory opens the dialog in "/home/u" and
  // proposes "notes.txt". A failed directory check counts as not a directory.
  if (fs::is_directory(path, error)) {
    spec.folder = path;
    return;
  }
  if (path.has_parent_path()) spec.folder = path.parent_path();
  if (path.has_filename()) spec.file_name = path.filename().string();
}

Result<platform::FileDialogSpec> file_dialog_spec(const CommandInvocation& invocation, const nlohmann::json* options,
                                                  bool save) {
  platform::FileDialogSpec spec;
  spec.save = save;
  TRY(title, option<std::string>(invocation, options, "title"));
  TRY(filters, read_filters(invocation, options));
  TRY(default_path, option<std::string>(invocation, options, "defaultPath"));
  TRY(can_create, option<bool>(invocation, options, "canCreateDirectories"));
  spec.title = title->value_or("");
  spec.filters = std::move(*filters);
  spec.can_create_directories = can_create->value_or(false);
  place_at_default_path(spec, *default_path);
  // `multiple` and `directory` are read only for open dialogs, and save leaves them unset.
  if (!save) {
    TRY(multiple, option<bool>(invocation, options, "multiple"));
    TRY(directory, option<bool>(invocation, options, "directory"));
    spec.multiple = multiple->value_or(false);
    spec.directory = directory->value_or(false);
  }
  return spec;
}

Result<void> open_command(const shell::AppHandle& app, CommandInvocation& invocation, platform::Dialogs& dialogs) {
  TRY(options, options_object(invocation));
  TRY(spec, file_dialog_spec(invocation, *options, false));
  // `recursive` decides how a picked folder is added to the scope; its default is false.
  TRY(recursive, option<bool>(invocation, *options, "recursive"));
  FsService* fs_service = find_fs_service(app);
  dialogs.show_file_dialog(
      caller_window(app, invocation), *spec,
      [reply = invocation.reply, fs_service, multiple = spec->multiple,
       recursive = recursive->value_or(false)](std::vector<fs::path> picked) mutable {
        // An empty pick resolves null, whether or not `multiple` was set.
        if (picked.empty()) return reply.resolve(nlohmann::json(nullptr));
        nlohmann::json paths = nlohmann::json::array();
        for (const auto& path : picked) {
          if (fs_service) {
            std::error_code error;
            if (fs::is_directory(path, error)) {
              fs_service->scope().allow_folder(path, recursive);
            } else {
              fs_service->scope().allow_file(path);
            }
          }
          paths.push_back(path.string());
        }
        // With `multiple` the reply is the array of every picked path; otherwise it is only the
        // first path.
        reply.resolve(multiple ? paths : paths.front());
      });
  return {};
}

Result<void> save_command(const shell::AppHandle& app, CommandInvocation& invocation, platform::Dialogs& dialogs) {
  TRY(options, options_object(invocation));
  TRY(spec, file_dialog_spec(invocation, *options, true));
  FsService* fs_service = find_fs_service(app);
  dialogs.show_file_dialog(caller_window(app, invocation), *spec,
                           [reply = invocation.reply, fs_service](std::vector<fs::path> picked) mutable {
                             if (picked.empty()) return reply.resolve(nlohmann::json(nullptr));
                             // Only the first picked path is added to the scope and returned.
                             if (fs_service) fs_service->scope().allow_file(picked.front());
                             reply.resolve(nlohmann::json(picked.front().string()));
                           });
  return {};
}

#undef TRY

}  // namespace

// The default constructor uses the GTK dialogs.
DialogService::DialogService() : dialogs_(platform::linux_gtk::make_gtk_dialogs()) {}

// Takes any dialogs implementation in place of the GTK one.
DialogService::DialogService(std::shared_ptr<platform::Dialogs> dialogs) : dialogs_(std::move(dialogs)) {}

std::optional<std::string> DialogService::page_init_script() const {
  // The replaced `alert` discards the result of the invoke call, while `confirm` returns it to the
  // page.
  return std::string(R"js(
  window.alert = function (message) {
    window.__WEFT_INTERNALS__.invoke('plugin:dialog|message', { message: String(message) });
  };
  window.confirm = function (message) {
    return window.__WEFT_INTERNALS__.invoke('plugin:dialog|confirm', { message: String(message) });
  };
)js");
}

bool DialogService::handle_command(const shell::AppHandle& app, CommandInvocation& invocation) {
  Result<void> handled;
  const std::string& command = invocation.command;
  if (command == "message") {
    handled = message_command(app, invocation, *dialogs_, MessageButtons::Ok, "okButtonLabel", "", "", "");
  } else if (command == "ask") {
    handled = message_command(app, invocation, *dialogs_, MessageButtons::YesNo, "yesButtonLabel", "Yes",
                              "noButtonLabel", "No");
  } else if (command == "confirm") {
    handled = message_command(app, invocation, *dialogs_, MessageButtons::OkCancel, "okButtonLabel", "Ok",
                              "cancelButtonLabel", "Cancel");
  } else if (command == "open") {
    handled = open_command(app, invocation, *dialogs_);
  } else if (command == "save") {
    handled = save_command(app, invocation, *dialogs_);
  } else {
    // Unknown commands return false, so they are not handled here.
    return false;
  }
  // Only argument-reading errors reach this point, because the dialog's answer comes later through
  // the callback.
  if (!handled) invocation.reply.reject_text(handled.error().message);
  return true;
}

}  // namespace weft::fs_dialog
