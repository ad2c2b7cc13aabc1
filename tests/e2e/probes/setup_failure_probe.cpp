// The program with one more service whose setup fails: shows the run-failure path.

#include "base/panic.hpp"
#include "program/run.hpp"

namespace {
class FailingService final : public weft::shell::Service {
 public:
  std::string_view name() const override { return "failing"; }
  weft::Result<void> setup(const weft::shell::AppHandle&) override { return weft::fail("cannot start"); }
};
}  // namespace

int main() {
  weft::set_current_thread_name("main");
  keyloft::run_with(&keyloft::context::make_application_context, [](weft::shell::AppBuilder& builder) {
    (void)builder.register_service(std::make_shared<FailingService>());
  });
}
