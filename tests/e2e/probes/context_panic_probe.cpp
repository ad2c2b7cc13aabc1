// The program with a context build that fails: shows the context-panic path.

#include "base/panic.hpp"
#include "program/run.hpp"

namespace {
keyloft::context::ApplicationContext failing_context() {
  keyloft::Result<int> missing = keyloft::fail("the configuration document is damaged");
  (void)keyloft::unwrap(std::move(missing));
  return {};
}
}  // namespace

int main() {
  keyloft::set_current_thread_name("main");
  keyloft::run_with(&failing_context);
}
