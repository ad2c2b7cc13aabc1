// An allocation that cannot be satisfied ends the process at once with
// "memory allocation of <size> bytes failed" on standard error, instead of unwinding.
// Linked into the program only (sanitizer builds keep their own allocator).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
[[noreturn]] void allocation_failed(std::size_t size) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<size_t>(n));
  std::abort();
}

void* allocate(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  allocation_failed(size);
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
