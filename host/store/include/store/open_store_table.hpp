#pragma once
// The stores that are open, by the file each one names (its resolved path, links followed): a map
// from that file to the resource id, behind one lock.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace weft::store {

class OpenStoreTable {
 public:
  // The lock that opening holds while it resolves, replaces and records a store.
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // These take the lock themselves.
  std::optional<uint32_t> id_of(const std::filesystem::path& path) const;
  // Forgets the path only while it still names this id (a replaced store leaves its successor).
  void remove_if_id(const std::filesystem::path& path, uint32_t id);
  std::vector<std::pair<std::filesystem::path, uint32_t>> entries() const;

  // These expect the caller to hold lock().
  std::optional<uint32_t> locked_id_of(const std::filesystem::path& path) const;
  void locked_set(const std::filesystem::path& path, uint32_t id) { ids_[path] = id; }
  void locked_erase(const std::filesystem::path& path) { ids_.erase(path); }

 private:
  mutable std::mutex mutex_;
  // std::filesystem::path orders component by component, case-sensitively.
  std::map<std::filesystem::path, uint32_t> ids_;
};

}  // namespace weft::store
