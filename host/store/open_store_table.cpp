/*
 * Maps each store file to the resource id of the store open on it, behind one mutex; locked_
 * methods expect the caller to hold that mutex already.
 */
#include "store/open_store_table.hpp"

namespace weft::store {

std::optional<uint32_t> OpenStoreTable::id_of(const std::filesystem::path& path) const {
  std::lock_guard guard(mutex_);
  return locked_id_of(path);
}

std::optional<uint32_t> OpenStoreTable::locked_id_of(const std::filesystem::path& path) const {
  auto found = ids_.find(path);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

// Erases only a matching id, so a replaced store's destructor leaves its successor's entry in
// place.
void OpenStoreTable::remove_if_id(const std::filesystem::path& path, uint32_t id) {
  std::lock_guard guard(mutex_);
  auto found = ids_.find(path);
  if (found != ids_.end() && found->second == id) ids_.erase(found);
}

std::vector<std::pair<std::filesystem::path, uint32_t>> OpenStoreTable::entries() const {
  std::lock_guard guard(mutex_);
  return {ids_.begin(), ids_.end()};
}

}  // namespace weft::store
