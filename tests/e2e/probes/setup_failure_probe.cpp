// The program with one more service whose setup fails: shows the run-failure path.

#include "base/panic.hpp"
#include "program/run.hpp"

namespace {
class FailingService final : public weft::shell::Service {
 public:
  std::string_view name() const override { return "failing"; }
  keyloft::Result<void> setup(const weft::shell::AppHandle&) override { return keyloft::fail("cannot start"); }
};
}  // namespace

int main() {
  keyloft::set_current_thread_name("main");
  keyloft::run_with(&keyloft::context::make_application_context, [](weft::shell::AppBuilder& builder) {
    (void)builder.register_service(std::make_shared<FailingService>());
  });
}
