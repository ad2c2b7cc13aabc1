#include "base/panic.hpp"
#include "program/run.hpp"

int main() {
  keyloft::set_current_thread_name("main");
  keyloft::run();
}
