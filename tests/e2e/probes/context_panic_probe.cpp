// The program with a context build that fails: shows the context-panic path.

#include "base/panic.hpp"
#include "program/run.hpp"

namespace {
weft::context::ApplicationContext failing_context() {
  weft::Result<int> missing = weft::fail("the configuration document is damaged");
  (void)weft::unwrap(std::move(missing));
  return {};
}
}  // namespace

int main() {
  weft::set_current_thread_name("main");
  keyloft::run_with(&failing_context);
}
