/*
 * Answers the path commands a page sends through the shell bridge. Each command's arguments are
 * read from the invocation and passed to path functions in the native style, and the outcome is
 * resolved as JSON or rejected with the error's text. handle_command returns false only for a
 * command name it does not know, leaving that call unanswered; for every known name it answers the
 * invocation itself. resolve_directory_path can also be called on its own: it joins an optional
 * path to a base folder and simplifies the result.
 */
#include "app_path/path_service.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "bridge/arguments.hpp"

namespace weft::app_path {

using nlohmann::json;

namespace {

// Every command uses the style of the platform the program runs on; a page cannot choose another
// style.
constexpr PathStyle kStyle = kNativePathStyle;

// An empty array gives an empty list. A non-array value fails as a whole, and the first element
// that is not a string stops the loop with that element's error.
weft::Result<std::vector<std::string>> to_string_list(const json& value) {
  if (!value.is_array()) return weft::fail(bridge::invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  for (const json& item : value) {
    auto text = bridge::to_string_value(item);
    if (!text) return std::unexpected(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

// The base that "resolve" uses for relative paths. An OS failure is returned as error text rather
// than thrown.
weft::Result<std::string> current_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return weft::fail("failed to read current dir: " + weft::os_error_text(error.value()));
  return folder.string();
}

// Answers the call with the failure's text; true, as the command was this service's.
bool refuse(shell::CommandInvocation& invocation, const weft::Error& error) {
  invocation.reply.reject_text(error.message);
  return true;
}

// Unlike refuse, this does not return a value, so callers still reach their own final return true.
template <class T>
void answer(shell::CommandInvocation& invocation, const weft::Result<T>& result) {
  if (result) invocation.reply.resolve(json(*result));
  else invocation.reply.reject_text(result.error().message);
}

}  // namespace

// For the resource directory, only what contained_relative_path returns is appended, and nothing
// when it returns an empty string, so the result is then the bare resource folder. Other
// directories take the path as given. The joined text is always simplified in the given style.
weft::Result<std::string> resolve_directory_path(PathStyle style, BaseDirectory directory,
                                                    const KnownFolders& folders, std::string_view identifier,
                                                    const std::optional<std::string>& path) {
  auto folder = resolve_base_directory(directory, folders, identifier);
  // A failure to find the base folder is passed on unchanged.
  if (!folder) return std::unexpected(folder.error());
  std::string text = folder->string();
  if (path) {
    if (directory == BaseDirectory::Resource) {
      std::string inside = contained_relative_path(style, *path);
      if (!inside.empty()) text = push_path(style, text, inside);
    } else {
      text = push_path(style, text, *path);
    }
  }
  return simplify_path(style, std::move(text));
}

// A missing or mistyped argument rejects the call but still returns true, because the command
// belongs to this service.
bool PathService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  const std::string& command = invocation.command;
  if (command == "resolve_directory") {
    auto directory = bridge::read_argument(invocation, "directory", base_directory_from_json);
    if (!directory) return refuse(invocation, directory.error());
    auto path = bridge::read_optional_argument(invocation, "path", bridge::to_string_value);
    if (!path) return refuse(invocation, path.error());
    // *path is still optional here: when it is absent, the answer is the base folder alone.
    answer(invocation, resolve_directory_path(kStyle, *directory, folders_(), app->context().config.identifier, *path));
  } else if (command == "resolve" || command == "join") {
    auto paths = bridge::read_argument(invocation, "paths", to_string_list);
    if (!paths) return refuse(invocation, paths.error());
    // "join" answers before the working directory is read, so a failure to read that directory
    // only affects "resolve".
    if (command == "join") {
      invocation.reply.resolve(json(join_paths(kStyle, *paths)));
      return true;
    }
    auto current = current_folder();
    if (!current) return refuse(invocation, current.error());
    invocation.reply.resolve(json(resolve_paths(kStyle, *current, *paths)));
  } else if (command == "normalize" || command == "dirname" || command == "extname" || command == "basename" ||
             command == "is_absolute") {
    auto path = bridge::read_argument(invocation, "path", bridge::to_string_value);
    if (!path) return refuse(invocation, path.error());
    if (command == "normalize") {
      invocation.reply.resolve(json(normalize_path(kStyle, *path)));
    } else if (command == "dirname") {
      answer(invocation, parent_path(kStyle, *path));
    } else if (command == "extname") {
      answer(invocation, extension_of(kStyle, *path));
    } else if (command == "is_absolute") {
      invocation.reply.resolve(json(is_absolute(kStyle, *path)));
    } else {
      // Only "basename" reads the optional "ext" argument; when it is absent, an empty string is
      // passed.
      auto ext = bridge::read_optional_argument(invocation, "ext", bridge::to_string_value);
      if (!ext) return refuse(invocation, ext.error());
      answer(invocation, file_name_of(kStyle, *path, ext->value_or("")));
    }
  } else {
    // Unknown command: it returns false without a reply.
    return false;
  }
  return true;
}

}  // namespace weft::app_path
