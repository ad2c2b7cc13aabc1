/*
 * Holds one store's entries as a JSON object behind entries_mutex_, filled from its file at open
 * or reload and written by its setup's save function. Each set, remove and clear emits a change
 * event per key touched, then triggers an auto-save: either an immediate write, or one asio timer
 * whose successive waits are told apart by pending_generation_. A file that failed to parse at
 * open is moved aside by the first write instead of being overwritten.
 */
#include "store/store.hpp"

#include <stdio.h>

#include <algorithm>
#include <cerrno>

#include "store/file_io.hpp"

namespace weft::store {

namespace {

// Moves an unparsable store file to the first free name of "<file>.corrupt", "<file>.corrupt.1", ...
// without replacing anything there. A file that is already gone counts as moved.
weft::Result<void> set_file_aside(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string aside = path.string() + ".corrupt";
    if (attempt > 0) aside += "." + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == ENOENT) return {};
    if (errno != EEXIST) return weft::fail(os_error_text(errno));
  }
  return weft::fail(os_error_text(EEXIST));
}

}  // namespace

nlohmann::ordered_json store_change_payload(const std::string& path, std::optional<uint32_t> resource_id,
                                            const std::string& key, const nlohmann::json& value, bool exists) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["path"] = path;
  // resourceId is null when the table holds no id for the file.
  payload["resourceId"] = resource_id ? nlohmann::ordered_json(*resource_id) : nlohmann::ordered_json(nullptr);
  payload["key"] = key;
  payload["value"] = nlohmann::ordered_json(value);
  payload["exists"] = exists;
  return payload;
}

Store::Store(StoreSetup setup) : setup_(std::move(setup)), path_text_(setup_.path.string()) {
  // file keys the open-store table; when none is given, the resolved path serves.
  if (setup_.file.empty()) setup_.file = setup_.path;
}

Store::~Store() {
  // Only a change still waiting for its delay forces a write here; the table entry is dropped only
  // while it still holds this store's id.
  if (cancel_pending_save()) (void)write_file();
  if (has_resource_id_) setup_.open_stores->remove_if_id(setup_.file, resource_id_);
}

void Store::set_resource_id(uint32_t id) {
  resource_id_ = id;
  has_resource_id_ = true;
}

void Store::load_at_open() {
  auto content = read_whole_file(setup_.path);
  // A missing or unreadable file leaves the store as it is, with no error.
  if (!content) return;
  auto entries = setup_.load(*content);
  std::lock_guard lock(entries_mutex_);
  if (!entries) {
    // The unparsable file stays on disk untouched until the first write moves it aside.
    set_aside_before_save_ = true;
    return;
  }
  for (auto& [key, value] : entries->items()) entries_[key] = std::move(value);
}

weft::Result<void> Store::reload() {
  auto content = read_whole_file(setup_.path);
  if (!content) return std::unexpected(content.error());
  auto entries = setup_.load(*content);
  if (!entries) return weft::fail("Failed to deserialize store. " + entries.error().message);
  std::lock_guard lock(entries_mutex_);
  // Keys from the file overwrite same-named entries; keys absent from the file are kept.
  for (auto& [key, value] : entries->items()) entries_[key] = std::move(value);
  set_aside_before_save_ = false;
  return {};
}

void Store::send_change(const std::string& key, const nlohmann::json& value, bool exists) {
  if (!setup_.send_change) return;
  setup_.send_change(store_change_payload(path_text_, setup_.open_stores->id_of(setup_.file), key, value, exists));
}

void Store::set(const std::string& key, nlohmann::json value) {
  {
    std::lock_guard lock(entries_mutex_);
    auto& slot = entries_[key];
    slot = std::move(value);
    // Sent while entries_mutex_ is held, so events go out in the order the changes were applied.
    send_change(key, slot, true);
  }
  trigger_auto_save();
}

std::pair<nlohmann::json, bool> Store::get(const std::string& key) const {
  std::lock_guard lock(entries_mutex_);
  auto found = entries_.find(key);
  // The flag tells a stored null apart from an absent key.
  if (found == entries_.end()) return {nullptr, false};
  return {*found, true};
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(entries_mutex_);
  return entries_.contains(key);
}

bool Store::remove(const std::string& key) {
  {
    std::lock_guard lock(entries_mutex_);
    // An absent key sends no event, starts no save and answers false.
    if (entries_.erase(key) == 0) return false;
    send_change(key, nullptr, false);
  }
  trigger_auto_save();
  return true;
}

void Store::clear() {
  {
    std::lock_guard lock(entries_mutex_);
    std::vector<std::string> keys;
    // Keys are gathered first so that each gets a removal event once the object is emptied.
    for (const auto& item : entries_.items()) keys.push_back(item.key());
    entries_ = nlohmann::json::object();
    for (const auto& key : keys) send_change(key, nullptr, false);
  }
  trigger_auto_save();
}

nlohmann::json Store::keys() const {
  std::lock_guard lock(entries_mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : entries_.items()) out.push_back(item.key());
  return out;
}

nlohmann::json Store::values() const {
  std::lock_guard lock(entries_mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : entries_.items()) out.push_back(item.value());
  return out;
}

nlohmann::json Store::entries() const {
  std::lock_guard lock(entries_mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : entries_.items()) out.push_back(nlohmann::json::array({item.key(), item.value()}));
  return out;
}

size_t Store::length() const {
  std::lock_guard lock(entries_mutex_);
  return entries_.size();
}

weft::Result<void> Store::save() {
  // Dropping the pending wait keeps the timer from writing again after this save.
  cancel_pending_save();
  return write_file();
}

weft::Result<void> Store::write_file() {
  std::lock_guard lock(entries_mutex_);
  auto bytes = setup_.save(entries_);
  if (!bytes) return weft::fail("Failed to serialize store. " + bytes.error().message);
  // Runs only after serialization succeeded; if the move fails nothing is written and the mark
  // stays for the next try.
  if (set_aside_before_save_) {
    auto moved = set_file_aside(setup_.path);
    if (!moved) return moved;
    set_aside_before_save_ = false;
  }
  return replace_file(setup_.path, *bytes);
}

void Store::trigger_auto_save() {
  // No delay means auto-save is off; a zero delay writes at once on the caller's thread and drops
  // any error.
  if (!setup_.auto_save_delay) return;
  if (setup_.auto_save_delay->count() == 0) {
    (void)write_file();
    return;
  }
  const auto delay = *setup_.auto_save_delay;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(pending_mutex_);
  // Every trigger starts a full new delay, but never past the latest save that the first
  // unsaved change allowed; only the wait of the latest trigger may save.
  ++pending_generation_;
  if (!pending_timer_) {
    pending_timer_ = std::make_unique<asio::steady_timer>(setup_.executor);
    // latest_save_ is fixed by the first trigger of a window: with delay d it is now plus the
    // smaller of d times kLongestPostponementInDelays and kLongestAutoSaveDelay, so steady changes
    // still get written.
    latest_save_ = now + std::min(delay * kLongestPostponementInDelays, kLongestAutoSaveDelay);
  }
  pending_timer_->expires_at(std::min(now + delay, latest_save_));  // cancels the earlier wait
  // The handler holds only a weak pointer, so a waiting save does not keep a dropped store alive;
  // a cancelled wait ends with an error and writes nothing.
  pending_timer_->async_wait([weak = weak_from_this(), generation = pending_generation_](const std::error_code& error) {
    if (error) return;
    if (auto store = weak.lock()) store->auto_save_delay_ended(generation);
  });
}

void Store::auto_save_delay_ended(uint64_t generation) {
  std::unique_ptr<asio::steady_timer> timer;
  {
    std::lock_guard lock(pending_mutex_);
    // A later trigger, save or cancel raised the generation, so this wait is stale.
    if (!pending_timer_ || generation != pending_generation_) return;
    // Clearing pending_timer_ closes the window, so the next trigger sets a fresh latest_save_.
    timer = std::move(pending_timer_);
  }
  (void)write_file();
}

bool Store::cancel_pending_save() {
  std::unique_ptr<asio::steady_timer> timer;
  {
    std::lock_guard lock(pending_mutex_);
    // Raising the generation makes any handler already queued skip its write; true means a save
    // was pending.
    ++pending_generation_;
    timer = std::move(pending_timer_);
  }
  if (!timer) return false;
  timer->cancel();
  return true;
}

}  // namespace weft::store
