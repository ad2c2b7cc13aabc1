/*
 * Answers the store commands from pages. handle_command accepts the fourteen names and runs each
 * on an app worker task. load resolves the page's path inside the application-data folder, builds
 * a Store and registers it both as an app resource and in the shared OpenStoreTable under its
 * resolved file, which get_store looks up. Every other command finds its store by the rid it
 * gives. At exit the service stops taking commands and saves each store still registered.
 */
#include "store/store_service.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

#include "bridge/arguments.hpp"
#include "shell/app.hpp"
#include "store/file_io.hpp"
#include "store/open_store_table.hpp"
#include "store/store.hpp"
#include "store/store_path.hpp"

namespace weft::store {

namespace {

using weft::Result;
using nlohmann::json;

// Names this service claims; handle_command returns false for any other so that another service
// can take it.
constexpr std::string_view kCommands[] = {"load", "get_store", "set",     "get",     "has",    "delete", "clear",
                                          "reset", "keys",     "values", "entries", "length", "reload", "save"};

std::string invalid_resource_text(uint32_t id) { return "The resource id " + std::to_string(id) + " is invalid."; }

// autoSave: absent, null or true keeps the default delay, false turns auto-save off, a
// non-negative integer is the delay in milliseconds.
Result<std::optional<std::chrono::milliseconds>> read_auto_save(const shell::CommandInvocation& invocation) {
  auto value = bridge::optional_argument(invocation, "autoSave");
  if (!value) return std::unexpected(value.error());
  const json* given = *value;
  // Absent or true keeps the default; the remaining boolean, false, turns auto-save off.
  if (!given || (given->is_boolean() && given->get<bool>())) return kDefaultAutoSaveDelay;
  if (given->is_boolean()) return std::nullopt;
  constexpr uint64_t kLongestDelayMs = kLongestAutoSaveDelay.count();
  // Delays above kLongestAutoSaveDelay are capped rather than refused, and zero makes each change
  // write at once. Negative integers, fractions and other types fall through to the error below.
  if (given->is_number_unsigned()) return std::chrono::milliseconds(std::min(given->get<uint64_t>(), kLongestDelayMs));
  if (given->is_number_integer() && given->get<int64_t>() >= 0)
    return std::chrono::milliseconds(std::min(static_cast<uint64_t>(given->get<int64_t>()), kLongestDelayMs));
  return weft::fail(
      bridge::argument_error("autoSave", invocation.command, "data did not match any variant of untagged enum AutoSave"));
}

SaveFunction default_save() {
  return [](const json& entries) -> Result<std::string> { return write_store_text(entries); };
}

LoadFunction default_load() { return [](std::string_view bytes) { return read_store_text(bytes); }; }

void reply_result(shell::CommandInvocation& invocation, const Result<json>& result) {
  if (result) {
    invocation.reply.resolve(*result);
  } else {
    invocation.reply.reject_text(result.error().message);
  }
}

}  // namespace

struct StoreService::Runtime {
  // Shared with every Store, whose destructor removes its own entry.
  std::shared_ptr<OpenStoreTable> open_stores = std::make_shared<OpenStoreTable>();
  // Set at exit; commands arriving afterwards are refused instead of spawned.
  std::atomic<bool> stopped{false};

  Result<std::filesystem::path> resolve(const shell::AppHandle& app, std::string_view page_path) const {
    // Resolved anew on each call from the configured identifier; nothing is created on disk.
    auto folder = app_data_folder(app->context().config.identifier);
    if (!folder) return std::unexpected(folder.error());
    return resolve_store_path(*folder, page_path);
  }

  Result<json> load(const shell::AppHandle& app, const StoreOptions& options, shell::CommandInvocation& invocation);
  Result<json> get_store(const shell::AppHandle& app, shell::CommandInvocation& invocation) const;
  Result<json> on_store(const shell::AppHandle& app, shell::CommandInvocation& invocation) const;
  void save_all(const shell::AppHandle& app) const;
};

Result<json> StoreService::Runtime::load(const shell::AppHandle& app, const StoreOptions& options,
                                         shell::CommandInvocation& invocation) {
  // Every argument is read and checked before the table is locked, so a bad one fails without
  // touching any open store.
  auto path = bridge::read_argument<std::string>(invocation, "path", bridge::to_string_value);
  if (!path) return std::unexpected(path.error());
  auto auto_save = read_auto_save(invocation);
  if (!auto_save) return std::unexpected(auto_save.error());
  auto serialize_name = bridge::read_optional_argument<std::string>(invocation, "serializeFnName", bridge::to_string_value);
  if (!serialize_name) return std::unexpected(serialize_name.error());
  auto deserialize_name =
      bridge::read_optional_argument<std::string>(invocation, "deserializeFnName", bridge::to_string_value);
  if (!deserialize_name) return std::unexpected(deserialize_name.error());
  auto create_new = bridge::read_optional_argument<bool>(invocation, "createNew", bridge::to_bool_value);
  if (!create_new) return std::unexpected(create_new.error());

  StoreSetup setup;
  setup.save = default_save();
  setup.load = default_load();
  setup.auto_save_delay = *auto_save;
  // A name the options lack fails the load; no store is opened or replaced.
  if (*serialize_name) {
    auto found = options.named_serializers.find(**serialize_name);
    if (found == options.named_serializers.end())
      return weft::fail("Serialize Function \"" + **serialize_name + "\" not found");
    setup.save = found->second;
  }
  if (*deserialize_name) {
    auto found = options.named_deserializers.find(**deserialize_name);
    if (found == options.named_deserializers.end())
      return weft::fail("Deserialize Function \"" + **deserialize_name + "\" not found");
    setup.load = found->second;
  }
  // createNew both skips reading the file and replaces a store already open on it.
  const bool replace = create_new->value_or(false);

  // The replaced (or found) store is let go of only after the table lock is released: its
  // destructor takes that lock when it is the last holder.
  std::shared_ptr<shell::Resource> replaced;
  uint32_t id = 0;
  {
    // The table lock spans lookup, replacement and registration, so two racing loads of one file
    // end with a single registered store.
    auto lock = open_stores->lock();
    auto resolved = resolve(app, *path);
    if (!resolved) return std::unexpected(resolved.error());
    // Stores are known by the file they name, so that a link and its target are one store.
    const std::filesystem::path file = resolved_file(*resolved);
    if (auto open_id = open_stores->locked_id_of(file)) {
      // Without createNew the open store answers; a store whose resource is already gone (it is
      // being closed right now) counts as not open.
      if (!replace) {
        replaced = app->app_resources().get_as<Store>(*open_id);
        if (replaced) return *open_id;
      }
      // The table entry goes first; the resource taken from the app is held in replaced until
      // after the lock.
      open_stores->locked_erase(file);
      replaced = app->app_resources().take(*open_id);
    }
    setup.path = *resolved;
    setup.file = file;
    setup.open_stores = open_stores;
    std::weak_ptr<shell::App> weak_app = app;
    // Holds the app weakly so the store's callback does not keep it alive; once the app is gone,
    // changes are not emitted.
    setup.send_change = [weak_app](const nlohmann::ordered_json& payload) {
      // A failure to send is ignored: the change itself stands.
      if (auto running = weak_app.lock()) (void)running->emit(std::string(kStoreChangeEvent), payload);
    };
    setup.executor = app->tasks().executor();
    auto store = std::make_shared<Store>(std::move(setup));
    // With createNew the file is not read, so the first write overwrites it with the new store's
    // entries.
    if (!replace) store->load_at_open();
    id = app->app_resources().add(store);
    // The id is recorded in the store before the table entry, so its destructor can later remove
    // exactly this entry.
    store->set_resource_id(id);
    open_stores->locked_set(store->file(), id);
  }
  replaced.reset();
  return id;
}

Result<json> StoreService::Runtime::get_store(const shell::AppHandle& app, shell::CommandInvocation& invocation) const {
  auto path = bridge::read_argument<std::string>(invocation, "path", bridge::to_string_value);
  if (!path) return std::unexpected(path.error());
  auto resolved = resolve(app, *path);
  if (!resolved) return std::unexpected(resolved.error());
  // Only reports a store already open; it opens nothing and answers null otherwise.
  auto id = open_stores->id_of(resolved_file(*resolved));
  if (!id) return json(nullptr);
  return json(*id);
}

// The commands that address an open store by `rid`.
Result<json> StoreService::Runtime::on_store(const shell::AppHandle& app, shell::CommandInvocation& invocation) const {
  // rid, key and value are all read before the store is looked up, so an argument error takes
  // precedence over an unknown rid.
  auto rid = bridge::read_argument<uint32_t>(invocation, "rid", bridge::to_u32_value);
  if (!rid) return std::unexpected(rid.error());
  const std::string& command = invocation.command;
  std::optional<std::string> key;
  if (command == "set" || command == "get" || command == "has" || command == "delete") {
    auto read = bridge::read_argument<std::string>(invocation, "key", bridge::to_string_value);
    if (!read) return std::unexpected(read.error());
    key = std::move(*read);
  }
  json value;
  if (command == "set") {
    auto read = bridge::argument(invocation, "value");
    if (!read) return std::unexpected(read.error());
    value = **read;
  }
  // A rid with no Store behind it is refused.
  auto store = app->app_resources().get_as<Store>(*rid);
  if (!store) return weft::fail(invalid_resource_text(*rid));

  if (command == "set") {
    store->set(*key, std::move(value));
    return json(nullptr);
  }
  if (command == "get") {
    auto [found, exists] = store->get(*key);
    // Answers a [value, exists] pair, so a stored null differs from an absent key.
    return json::array({std::move(found), exists});
  }
  if (command == "has") return json(store->has(*key));
  if (command == "delete") return json(store->remove(*key));
  if (command == "clear" || command == "reset") {
    store->clear();
    return json(nullptr);
  }
  if (command == "keys") return store->keys();
  if (command == "values") return store->values();
  if (command == "entries") return store->entries();
  if (command == "length") return json(store->length());
  if (command == "reload" || command == "save") {
    // Unlike the auto-saves, these report a failed read, parse or write to the page.
    auto done = command == "reload" ? store->reload() : store->save();
    if (!done) return std::unexpected(done.error());
    return json(nullptr);
  }
  return weft::fail("unknown store command " + command);
}

void StoreService::Runtime::save_all(const shell::AppHandle& app) const {
  // Works on a copy of the table, so no table lock is held while each store writes; stores whose
  // resource is already gone are skipped.
  for (const auto& [path, id] : open_stores->entries()) {
    auto store = app->app_resources().get_as<Store>(id);
    if (!store) continue;
    // A failure goes to the diagnostic log, which this program does not write anywhere; the next
    // store is saved regardless.
    (void)store->save();
  }
}

StoreService::StoreService(StoreOptions options)
    : options_(std::move(options)), runtime_(std::make_unique<Runtime>()) {}

StoreService::~StoreService() = default;

bool StoreService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  bool known = false;
  for (auto command : kCommands) known = known || invocation.command == command;
  if (!known) return false;
  // After exit nothing is spawned; the page gets an explicit refusal.
  if (runtime_->stopped) {
    invocation.reply.reject_text("the store service has stopped");
    return true;
  }
  // The invocation is copied into the task, which replies through it after handle_command has
  // returned.
  app->tasks().spawn([this, app, invocation]() mutable {
    if (invocation.command == "load") {
      reply_result(invocation, runtime_->load(app, options_, invocation));
    } else if (invocation.command == "get_store") {
      reply_result(invocation, runtime_->get_store(app, invocation));
    } else {
      reply_result(invocation, runtime_->on_store(app, invocation));
    }
  });
  return true;
}

void StoreService::on_event(const shell::AppHandle& app, shell::RunEvent& event) {
  if (event.kind != shell::RunEvent::Kind::Exit) return;
  // The shell has joined its workers by now: commands that were running have finished, queued
  // ones and waiting auto-saves were dropped, as the save below writes every open store in full.
  runtime_->stopped = true;
  // stopped is set before saving, so commands arriving meanwhile are refused rather than queued.
  runtime_->save_all(app);
}

}  // namespace weft::store
