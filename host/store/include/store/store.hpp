#pragma once
// One open store: a file's entries held in memory, change events, and the debounced auto-save.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "shell/resource_table.hpp"
#include "store/open_store_table.hpp"
#include "store/store_file.hpp"

namespace weft::store {

inline constexpr std::chrono::milliseconds kDefaultAutoSaveDelay{100};
// Changes that keep coming postpone the auto-save by at most this many delays, counted from the
// first change that is not yet written: a store that changes all the time is still written.
inline constexpr int kLongestPostponementInDelays = 10;
// Delays the store service accepts (and the longest postponement) are held to a century, so that
// the timer's arithmetic cannot overflow.
inline constexpr std::chrono::milliseconds kLongestAutoSaveDelay{100ll * 365 * 24 * 60 * 60 * 1000};
inline constexpr std::string_view kStoreChangeEvent = "store://change";

// The payload of "store://change": path, resourceId (null when the path is not open), key,
// value (null when removed), exists.
nlohmann::ordered_json store_change_payload(const std::string& path, std::optional<uint32_t> resource_id,
                                            const std::string& key, const nlohmann::json& value, bool exists);

// Sends one change payload to the listeners; its failures are the sender's concern.
using ChangeSender = std::function<void(const nlohmann::ordered_json& payload)>;

struct StoreSetup {
  std::filesystem::path path;
  // The file that `path` names, links followed (resolved_file): the store's key in the
  // open-stores table, so that two names of one file share one store. Empty: `path` itself.
  std::filesystem::path file;
  SaveFunction save;
  LoadFunction load;
  std::optional<std::chrono::milliseconds> auto_save_delay;  // none: no auto-save
  std::shared_ptr<OpenStoreTable> open_stores;
  ChangeSender send_change;
  asio::any_io_executor executor;  // where the auto-save timer runs
};

class Store final : public shell::Resource, public std::enable_shared_from_this<Store> {
 public:
  explicit Store(StoreSetup setup);
  // A change still waiting for its auto-save is written now, so that closing loses nothing.
  // The path leaves the open-stores table if it still names this store.
  ~Store() override;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return setup_.path; }
  const std::filesystem::path& file() const { return setup_.file; }
  // The resource id, set once the store is in the resource table.
  void set_resource_id(uint32_t id);

  // Reads the file at opening: missing, unreadable or unparsable content leaves the store empty.
  // A file that exists but does not parse is renamed aside (".corrupt") before the next save
  // replaces it, so that its content is not lost.
  void load_at_open();
  // Reads the file again and merges it into the entries; failures leave the entries as they were.
  weft::Result<void> reload();

  void set(const std::string& key, nlohmann::json value);
  // The value (null when absent) and whether the key exists.
  std::pair<nlohmann::json, bool> get(const std::string& key) const;
  bool has(const std::string& key) const;
  bool remove(const std::string& key);
  void clear();
  nlohmann::json keys() const;
  nlohmann::json values() const;
  nlohmann::json entries() const;
  size_t length() const;

  // Cancels a pending auto-save, then writes the whole store.
  weft::Result<void> save();

 private:
  // Writes the entries under the entries lock.
  weft::Result<void> write_file();
  void send_change(const std::string& key, const nlohmann::json& value, bool exists);  // entries lock held
  void trigger_auto_save();
  void auto_save_delay_ended(uint64_t generation);
  // Takes the pending-save timer away, cancelling its wait; true when there was one.
  bool cancel_pending_save();

  StoreSetup setup_;
  std::string path_text_;

  mutable std::mutex entries_mutex_;  // guards entries_, set_aside_before_save_
  nlohmann::json entries_ = nlohmann::json::object();
  bool set_aside_before_save_ = false;

  std::mutex pending_mutex_;  // guards pending_timer_, pending_generation_, latest_save_
  std::unique_ptr<asio::steady_timer> pending_timer_;
  // When the pending save happens at the latest, however many changes follow.
  std::chrono::steady_clock::time_point latest_save_;
  uint64_t pending_generation_ = 0;

  std::atomic<uint32_t> resource_id_{0};
  std::atomic<bool> has_resource_id_{false};
};

}  // namespace weft::store
