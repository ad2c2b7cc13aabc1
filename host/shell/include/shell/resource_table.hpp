#pragma once
// Resources that pages create (menus, images, stores, file handles), addressed by random ids.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace weft::shell {

class Resource {
 public:
  virtual ~Resource() = default;
};

// A map from resource id to a shared resource. Ids are four random bytes, drawn again while the
// number is taken in this table. The lock is held only while an entry is added, found or removed.
class ResourceTable {
 public:
  uint32_t add(std::shared_ptr<Resource> resource);
  // Adds the resource when `admit`, asked under the table's lock with every resource the table
  // holds, allows it (a bound on what a page may keep, checked and kept in one step); none when
  // it does not.
  using Entries = std::map<uint32_t, std::shared_ptr<Resource>>;
  std::optional<uint32_t> add_if(std::shared_ptr<Resource> resource, const std::function<bool(const Entries&)>& admit);
  std::shared_ptr<Resource> get(uint32_t id) const;
  template <class T>
  std::shared_ptr<T> get_as(uint32_t id) const {
    return std::dynamic_pointer_cast<T>(get(id));
  }
  // Removes the entry and hands it back; null when there is none.
  std::shared_ptr<Resource> take(uint32_t id);
  // Drops the table's hold; false when the id is not in the table.
  bool close(uint32_t id);
  // Every resource, in id order.
  std::vector<std::pair<uint32_t, std::shared_ptr<Resource>>> entries() const;
  // Drops every entry (clean-up at exit); the resources go when nothing else holds them.
  void clear();

 private:
  mutable std::mutex mutex_;
  Entries resources_;
};

}  // namespace weft::shell
