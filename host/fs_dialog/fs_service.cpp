/*
 * Dispatches the page's file-system commands by name to handlers that read the call's arguments,
 * check each path against two scopes and act on the place held open, then answer through the
 * invocation's reply. handle_command looks the command up in a static table and runs the handler
 * on the shell's task workers; any failure becomes a text rejection there. Every handler works on
 * one Call, which carries the app, the invocation, the service's long-lived scope and an optional
 * after-check hook. The call's own scope is built lazily on the first path check and reused for
 * any second path in the same call. Open files and line readers live in the window's web view
 * resource table under numeric ids that later commands look up, and dropped files widen the
 * service scope.
 */
#include "fs_dialog/fs_service.hpp"

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "bridge/arguments.hpp"
#include "bridge/text_codec.hpp"
#include "fs_dialog/base_directories.hpp"
#include "fs_dialog/fs_arguments.hpp"
#include "fs_dialog/fs_operations.hpp"
#include "shell/app.hpp"

namespace weft::fs_dialog {
namespace {

namespace fs = std::filesystem;
using weft::Result;
using shell::CommandInvocation;

// The same error text serves a missing table, an unknown id and a failed close, so the page cannot
// tell these cases apart.
std::string invalid_resource(uint32_t rid) { return "The resource id " + std::to_string(rid) + " is invalid."; }

// The pointer starts null and is set only if with_window runs the callback for the call's window;
// callers treat null as a missing web view.
std::shared_ptr<shell::ResourceTable> webview_table(const shell::AppHandle& app, const CommandInvocation& invocation) {
  std::shared_ptr<shell::ResourceTable> table;
  app->with_window(invocation.window_label, [&](shell::WindowRecord& record) { table = record.webview_resources; });
  return table;
}

// Looks rid up in the call's web view table as a T; a missing table or a null answer from get_as
// gives the invalid-resource error.
template <class T>
Result<std::shared_ptr<T>> find_resource(const shell::AppHandle& app, const CommandInvocation& invocation, uint32_t rid) {
  auto table = webview_table(app, invocation);
  std::shared_ptr<T> resource = table ? table->get_as<T>(rid) : nullptr;
  if (!resource) return weft::fail(invalid_resource(rid));
  return resource;
}

// Answers the id the table assigns to the new resource; without a table the resource is not stored
// and the call fails with "webview not found".
Result<uint32_t> add_resource(const shell::AppHandle& app, const CommandInvocation& invocation,
                              std::shared_ptr<shell::Resource> resource) {
  auto table = webview_table(app, invocation);
  if (!table) return weft::fail("webview not found");
  return table->add(std::move(resource));
}

// The call's own scope: the scopes of the grants that admitted it and the service's global scope,
// with variables replaced by their folders.
Result<std::shared_ptr<FsPathScope>> call_scope(const shell::AppHandle& app, const CommandInvocation& invocation) {
  auto scope = std::make_shared<FsPathScope>();
  const auto& authority = app->context().authority;
  // Without an authority there are no grant or global scopes to read, so the call scope stays
  // empty and only the service scope can allow a path.
  if (!authority) return scope;
  const std::string& identifier = app->context().config.identifier;
  std::vector<weft::access::ScopeLists<FsScopeEntry>> all;
  // Grant scopes are read only when the invocation carries grants; the global "fs" scope is read
  // in every case and appended after them.
  if (invocation.grants) {
    auto granted = authority->command_scope<FsScopeEntry>(*invocation.grants);
    if (!granted) return std::unexpected(granted.error());
    all.push_back(std::move(*granted));
  }
  auto global = authority->global_scope<FsScopeEntry>("fs");
  if (!global) return std::unexpected(global.error());
  all.push_back(std::move(*global));
  for (const auto& lists : all) {
    // One loop serves both lists by pairing each list with the member function that adds its
    // patterns, allow for the allow list and deny for the deny list.
    for (auto [entries, add] : {std::pair{&lists.allow, &FsPathScope::allow}, std::pair{&lists.deny, &FsPathScope::deny}}) {
      for (const auto& entry : *entries) {
        auto expanded = expand_scope_path(entry->path, identifier);
        // An entry whose variable names no known folder is skipped, not treated as an error; an
        // invalid glob, by contrast, fails the whole call below.
        if (!expanded) continue;
        auto added = ((*scope).*add)(*expanded);
        if (!added) return std::unexpected(added.error());
      }
    }
  }
  return scope;
}

// What one command needs: the app, the call and the service's scope.
struct Call {
  shell::AppHandle app;
  CommandInvocation invocation;
  std::shared_ptr<FsPathScope> service_scope;
  // Optional hook, shared with the service, that sees each path after it has passed the check.
  std::shared_ptr<const FsService::AfterCheck> after_check;
  std::shared_ptr<FsPathScope> scope;  // built on the first path check

  // A path argument with its base directory (from `options[base_key]`), checked against the scopes.
  Result<CheckedPath> checked_path(std::string_view key, const nlohmann::json* options, std::string_view base_key,
                                   FinalLink final_link) {
    // The path is read before the base directory, so a bad path reports its own error even when
    // the options are also wrong.
    auto path = read_path_argument(invocation, key);
    if (!path) return std::unexpected(path.error());
    auto base = read_base_directory(options, base_key, invocation.command);
    if (!base) return std::unexpected(base.error());
    return check_resolved(std::move(*path), *base, final_link);
  }

  // Walks the path once and judges where it leads; the command then acts on the place held open.
  Result<CheckedPath> check_resolved(fs::path path, std::optional<uint32_t> base, FinalLink final_link) {
    // The base directory is joined before the scope check, so the path that is judged is the
    // resolved one, for example the resource folder joined with "a/b" for base 11.
    if (base) {
      auto resolved = resolve_in_base_directory(*base, path, app->context().config.identifier);
      if (!resolved) return std::unexpected(resolved.error());
      path = std::move(*resolved);
    }
    // Built once per call: copy and rename check two paths but read the grants only once, and the
    // second check reuses this scope.
    if (!scope) {
      auto built = call_scope(app, invocation);
      if (!built) return std::unexpected(built.error());
      scope = std::move(*built);
    }
    auto checked = check_path(*service_scope, *scope, path, final_link);
    if (!checked) return std::unexpected(checked.error());
    // The hook receives the resolved path, not the place's path, and only after the check has
    // passed; a null pointer or an empty function skips it.
    if (after_check && *after_check) (*after_check)(path);
    return checked;
  }
};

Result<uint32_t> read_rid(const CommandInvocation& invocation) {
  return bridge::read_argument<uint32_t>(invocation, "rid", &bridge::to_u32_value);
}

// Accepts any JSON integer that fits in int64_t. An unsigned value above INT64_MAX, such as 2^63,
// is refused instead of wrapping, and floats or other types get the type error.
Result<int64_t> to_i64_value(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return weft::fail("invalid value: " + bridge::describe_json_value(value) + ", expected i64");
    }
    return value.get<int64_t>();
  }
  return weft::fail(bridge::invalid_type(value, "i64"));
}

// Only the integers 0, 1 and 2 pass, which keeps the index into kWhence in command_seek in range;
// 3 or the float 1.0 both fail.
Result<int> to_seek_mode(const nlohmann::json& value) {
  if (value.is_number_integer() && value.get<int64_t>() >= 0 && value.get<int64_t>() <= 2) {
    return static_cast<int>(value.get<int64_t>());
  }
  return weft::fail("invalid value: " + value.dump() + ", expected one of: 0, 1, 2");
}

// The body of a whole-file write: raw bytes, or a JSON list whose numbers are taken as bytes.
Result<std::vector<uint8_t>> write_body(const CommandInvocation& invocation) {
  // A raw payload is taken as it is; otherwise the JSON payload must be an array.
  if (const auto* raw = std::get_if<shell::RawBytes>(&invocation.payload)) return *raw;
  const auto& json = std::get<nlohmann::json>(invocation.payload);
  if (!json.is_array()) return weft::fail("unexpected invoke body");
  std::vector<uint8_t> bytes;
  // Each number is cast to uint8_t, keeping its low eight bits (256 becomes 0, -1 becomes 255);
  // floats are first truncated toward zero, and elements that are not numbers are skipped.
  for (const auto& element : json) {
    if (element.is_number_unsigned()) {
      bytes.push_back(static_cast<uint8_t>(element.get<uint64_t>()));
    } else if (element.is_number_integer()) {
      bytes.push_back(static_cast<uint8_t>(element.get<int64_t>()));
    } else if (element.is_number_float()) {
      bytes.push_back(static_cast<uint8_t>(static_cast<int64_t>(element.get<double>())));
    }
  }
  return bytes;
}

using Handler = Result<void> (*)(Call&);

// Binds the result to `name` and returns its error from the enclosing handler, so the lines that
// follow can dereference `name` safely.
#define TRY(name, expression)                               \
  auto name = (expression);                                 \
  if (!name) return std::unexpected(std::move(name).error())

Result<void> command_open(Call& call) {
  // The options are read first because both the open flags and "baseDir" come from this one
  // object.
  TRY(options, read_options_argument(call.invocation));
  TRY(open_options, read_open_options(*options, call.invocation.command));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  TRY(file, open_file(*path, *open_options));
  TRY(rid, add_resource(call.app, call.invocation, std::make_shared<FileResource>(std::move(*file))));
  // The page receives only the numeric id; later read, write, seek, fstat, ftruncate and close
  // calls find the file by it.
  call.invocation.reply.resolve(nlohmann::json(*rid));
  return {};
}

Result<void> command_create(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  // Fixed flags: write, create and truncate without read, so an existing file is emptied.
  auto file = open_file(*path, FileOpenOptions{.read = false, .write = true, .truncate = true, .create = true});
  if (!file) {
    // The open's text, told as a creation ("forbidden path: " stays as it is).
    const std::string_view prefix = "failed to open file at path: ";
    const std::string& text = file.error().message;
    if (!text.starts_with(prefix)) return std::unexpected(file.error());
    return weft::fail("failed to create file at path: " + text.substr(prefix.size()));
  }
  TRY(rid, add_resource(call.app, call.invocation, std::make_shared<FileResource>(std::move(*file))));
  call.invocation.reply.resolve(nlohmann::json(*rid));
  return {};
}

Result<void> command_close(Call& call) {
  // Close needs no path check, only an id present in this window's table.
  TRY(rid, read_rid(call.invocation));
  auto table = webview_table(call.app, call.invocation);
  if (!table || !table->close(*rid)) return weft::fail(invalid_resource(*rid));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_copy_file(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  // Both ends are checked with links followed, and both checks share the call scope built by the
  // first.
  TRY(from, call.checked_path("fromPath", *options, "fromPathBaseDir", FinalLink::Follow));
  TRY(to, call.checked_path("toPath", *options, "toPathBaseDir", FinalLink::Follow));
  TRY(copied, copy_one_file(*from, *to));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_mkdir(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(recursive, read_option_flag(*options, "recursive", false, "options", call.invocation.command));
  // Keep judges a link at the last component as the link itself rather than where it points.
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Keep));
  TRY(made, make_folder(*path, *recursive));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_read_dir(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  TRY(entries, read_folder(*path));
  call.invocation.reply.resolve(*entries);
  return {};
}

Result<void> command_read(Call& call) {
  TRY(rid, read_rid(call.invocation));
  TRY(len, bridge::read_argument<uint32_t>(call.invocation, "len", &bridge::to_u32_value));
  TRY(file, find_resource<FileResource>(call.app, call.invocation, *rid));
  // The resource's lock keeps reads, writes and seeks on the shared descriptor from interleaving
  // when tasks run at the same time.
  std::lock_guard guard((*file)->lock);
  // The reply holds up to len bytes followed by the count actually read as 8 big-endian bytes.
  TRY(chunk, read_chunk((*file)->fd(), *len));
  call.invocation.reply.resolve_raw(std::move(*chunk));
  return {};
}

Result<void> command_read_file(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  TRY(bytes, read_whole_file(*path));
  call.invocation.reply.resolve_raw(std::move(*bytes));
  return {};
}

Result<void> command_read_text_file_lines(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  TRY(stream, open_line_reader(*path));
  // The resource takes ownership of the FILE* and closes it with fclose when the resource is
  // destroyed, including when add_resource fails.
  auto reader = std::make_shared<LineReaderResource>(*stream);
  TRY(rid, add_resource(call.app, call.invocation, std::move(reader)));
  call.invocation.reply.resolve(nlohmann::json(*rid));
  return {};
}

Result<void> command_read_text_file_lines_next(Call& call) {
  TRY(rid, read_rid(call.invocation));
  TRY(reader, find_resource<LineReaderResource>(call.app, call.invocation, *rid));
  // The table is fetched separately so that the reader can be closed by its id after the line is
  // read.
  auto table = webview_table(call.app, call.invocation);
  auto line = [&] {
    std::lock_guard guard((*reader)->lock);
    return read_next_line((*reader)->file());
  }();
  // At the end, and after a failed read (so that the page does not ask again and again), the
  // reader is closed.
  if (!line || *line == std::vector<uint8_t>{1}) {
    // Closes the id only if it still maps to the same reader just read from, so nothing else
    // stored under that id is closed.
    if (table && table->get(*rid) == *reader) table->close(*rid);
  }
  if (!line) return std::unexpected(std::move(line).error());
  call.invocation.reply.resolve_raw(std::move(*line));
  return {};
}

Result<void> command_remove(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(recursive, read_option_flag(*options, "recursive", false, "options", call.invocation.command));
  // Keep means a link at the end is removed as a link, never what it points to.
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Keep));
  TRY(removed, remove_path(*path, *recursive));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_rename(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(from, call.checked_path("oldPath", *options, "oldPathBaseDir", FinalLink::Keep));
  // Both old and new paths keep a final link, so rename moves a link itself rather than its
  // target.
  TRY(to, call.checked_path("newPath", *options, "newPathBaseDir", FinalLink::Keep));
  TRY(renamed, rename_path(*from, *to));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_seek(Call& call) {
  TRY(rid, read_rid(call.invocation));
  TRY(offset, bridge::read_argument<int64_t>(call.invocation, "offset", &to_i64_value));
  TRY(whence, bridge::read_argument<int>(call.invocation, "whence", &to_seek_mode));
  TRY(file, find_resource<FileResource>(call.app, call.invocation, *rid));
  // Indexed by the 0 to 2 value that to_seek_mode admits: 0 is SEEK_SET, 1 is SEEK_CUR and 2 is
  // SEEK_END.
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  std::lock_guard guard((*file)->lock);
  TRY(position, seek_file((*file)->fd(), *offset, kWhence[*whence]));
  // Replies with the new absolute offset that seek_file reports.
  call.invocation.reply.resolve(nlohmann::json(*position));
  return {};
}

// "stat" reports what a link at the end leads to, "lstat" the link itself.
Result<void> stat_command(Call& call, FinalLink final_link) {
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", final_link));
  TRY(details, path_details(*path));
  call.invocation.reply.resolve(*details);
  return {};
}

Result<void> command_stat(Call& call) { return stat_command(call, FinalLink::Follow); }
Result<void> command_lstat(Call& call) { return stat_command(call, FinalLink::Keep); }

Result<void> command_fstat(Call& call) {
  TRY(rid, read_rid(call.invocation));
  TRY(file, find_resource<FileResource>(call.app, call.invocation, *rid));
  std::lock_guard guard((*file)->lock);
  TRY(details, descriptor_details((*file)->fd()));
  call.invocation.reply.resolve(*details);
  return {};
}

Result<void> command_truncate(Call& call) {
  TRY(len, bridge::read_optional_argument<uint64_t>(call.invocation, "len", &bridge::to_u64_value));
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  // An absent len truncates the file to zero bytes.
  TRY(truncated, truncate_path(*path, len->value_or(0)));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_ftruncate(Call& call) {
  TRY(rid, read_rid(call.invocation));
  TRY(len, bridge::read_optional_argument<uint64_t>(call.invocation, "len", &bridge::to_u64_value));
  TRY(file, find_resource<FileResource>(call.app, call.invocation, *rid));
  std::lock_guard guard((*file)->lock);
  TRY(truncated, truncate_descriptor((*file)->fd(), len->value_or(0)));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_write(Call& call) {
  TRY(rid, read_rid(call.invocation));
  TRY(data, bridge::read_argument<std::vector<uint8_t>>(call.invocation, "data", &bridge::to_byte_list_value));
  TRY(file, find_resource<FileResource>(call.app, call.invocation, *rid));
  std::lock_guard guard((*file)->lock);
  // Replies with the byte count write_once reports for this one write.
  TRY(written, write_once((*file)->fd(), *data));
  call.invocation.reply.resolve(nlohmann::json(*written));
  return {};
}

Result<void> command_write_file(Call& call) {
  // The body comes from the payload, while the path and options arrive as headers.
  TRY(body, write_body(call.invocation));
  const std::string* header = call.invocation.header("path");
  if (!header) return weft::fail("missing file path");
  // The header is percent-encoded; decoding can yield bytes that are not UTF-8.
  const std::string decoded = bridge::percent_decode(*header);
  // If the lossy conversion would replace any byte sequence, the text changes, and the path is
  // refused.
  if (bridge::utf8_lossy(decoded) != decoded) return weft::fail("path is not a valid UTF-8");
  TRY(given, path_from_text(decoded, "path", call.invocation.command));
  // Absent or unreadable option text gives the defaults: create, no append, no base directory.
  const FileWriteOptions options = parse_write_options(call.invocation.header("options"));
  // check_resolved is called directly because this path comes from a header, not a JSON argument.
  TRY(path, call.check_resolved(std::move(*given), options.base_dir, FinalLink::Follow));
  TRY(written, write_whole_file(*path, options, *body));
  call.invocation.reply.resolve(nlohmann::json(nullptr));
  return {};
}

Result<void> command_exists(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  // The path must still pass the check; a refused path is an error, not false.
  call.invocation.reply.resolve(nlohmann::json(path_exists(*path)));
  return {};
}

Result<void> command_size(Call& call) {
  TRY(options, read_options_argument(call.invocation));
  TRY(path, call.checked_path("path", *options, "baseDir", FinalLink::Follow));
  TRY(size, path_size(*path));
  call.invocation.reply.resolve(nlohmann::json(*size));
  return {};
}

#undef TRY

// Built once on first use. The read_text_file and write_text_file names share the byte handlers of
// read_file and write_file.
const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table{
      {"create", &command_create},
      {"open", &command_open},
      {"close", &command_close},
      {"copy_file", &command_copy_file},
      {"mkdir", &command_mkdir},
      {"read_dir", &command_read_dir},
      {"read", &command_read},
      {"read_file", &command_read_file},
      {"read_text_file", &command_read_file},
      {"read_text_file_lines", &command_read_text_file_lines},
      {"read_text_file_lines_next", &command_read_text_file_lines_next},
      {"remove", &command_remove},
      {"rename", &command_rename},
      {"seek", &command_seek},
      {"stat", &command_stat},
      {"lstat", &command_lstat},
      {"fstat", &command_fstat},
      {"truncate", &command_truncate},
      {"ftruncate", &command_ftruncate},
      {"write", &command_write},
      {"write_file", &command_write_file},
      {"write_text_file", &command_write_file},
      {"exists", &command_exists},
      {"size", &command_size},
  };
  return table;
}

}  // namespace

FsService::FsService() = default;

FsService::~FsService() = default;

bool FsService::handle_command(const shell::AppHandle& app, CommandInvocation& invocation) {
  auto found = handlers().find(invocation.command);
  // An unknown command returns false and leaves the invocation unmoved and unanswered.
  if (found == handlers().end()) return false;
  // Every command touches the file system (a path check alone may wait on a slow disk, opening a
  // FIFO on a writer), so all of them run on the shell's workers, never on the main thread.
  app->tasks().spawn([call = std::make_shared<Call>(app, std::move(invocation), scope_, after_check_, nullptr),
                      handler = found->second]() {
    // The task owns the Call through the shared_ptr, including the moved invocation and its reply;
    // the call scope starts null and is built on the first check.
    auto handled = handler(*call);
    // Handlers answer the reply themselves on success; only failures are answered here, with the
    // error's message text.
    if (!handled) call->invocation.reply.reject_text(handled.error().message);
  });
  return true;
}

void FsService::on_event(const shell::AppHandle&, shell::RunEvent& event) {
  // Files dropped on a window become readable: a file exactly, a folder with everything below.
  if (event.kind == shell::RunEvent::Kind::FilesDropped) {
    for (const auto& dropped : event.dropped_paths) {
      // ec absorbs stat errors: a path that cannot be examined is not a regular file, so it takes
      // the folder branch and is allowed recursively.
      std::error_code ec;
      const std::filesystem::path path(dropped);
      // A regular file is allowed exactly, with its glob characters escaped.
      if (std::filesystem::is_regular_file(path, ec)) scope().allow_file(path);
      else scope().allow_folder(path, true);
    }
  }
}

FsService* find_fs_service(const shell::AppHandle& app) {
  // Answers the first FsService among the program's services, or null when none is found.
  for (const auto& service : app->program_services()) {
    if (auto* fs_service = dynamic_cast<FsService*>(service.get())) return fs_service;
  }
  return nullptr;
}

}  // namespace weft::fs_dialog
