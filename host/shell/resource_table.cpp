/*
 * Keeps shared resources in a map under random 32-bit ids, all behind one mutex. add_if runs the
 * caller's check on the current entries under the same lock as the insert, so no other thread can
 * change the table between the check and the insert. get and entries hand out shared_ptr copies;
 * take, close and clear remove entries and let the resources go outside the lock.
 */
#include "shell/resource_table.hpp"

#include <sys/random.h>

#include <cerrno>

#include "base/panic.hpp"

namespace weft::shell {

namespace {
uint32_t random_id() {
  uint32_t id = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&id);
  size_t filled = 0;
  // The loop runs until all four bytes are filled, retrying on EINTR, because one getrandom call
  // may return fewer bytes than asked.
  while (filled < sizeof id) {
    const ssize_t n = getrandom(bytes + filled, sizeof id - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      weft::panic("failed to get random bytes");
    }
    filled += static_cast<size_t>(n);
  }
  return id;
}
}  // namespace

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  // The check always admits, so add_if always returns a value and the dereference holds.
  return *add_if(std::move(resource), [](const Entries&) { return true; });
}

std::optional<uint32_t> ResourceTable::add_if(std::shared_ptr<Resource> resource,
                                             const std::function<bool(const Entries&)>& admit) {
  std::lock_guard lock(mutex_);
  if (!admit(resources_)) return std::nullopt;  // the resource goes after the lock is given up
  uint32_t id = random_id();
  while (resources_.contains(id)) id = random_id();
  resources_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::take(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  if (it == resources_.end()) return nullptr;
  auto resource = std::move(it->second);
  resources_.erase(it);
  return resource;
}

// Returns true only when the id was present; the taken resource is released at the end of this
// statement, after take has given up the lock.
bool ResourceTable::close(uint32_t id) { return take(id) != nullptr; }

std::vector<std::pair<uint32_t, std::shared_ptr<Resource>>> ResourceTable::entries() const {
  std::lock_guard lock(mutex_);
  // The caller gets a copy of the pairs, so it can go through them without holding the lock while
  // the table changes.
  return {resources_.begin(), resources_.end()};
}

void ResourceTable::clear() {
  std::map<uint32_t, std::shared_ptr<Resource>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(resources_);
  }
  // Released outside the lock: a resource's destructor may use the table.
}

}  // namespace weft::shell
