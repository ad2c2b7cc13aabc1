/*
 * Names the main thread, then hands the whole program to run(), which never returns.
 */
#include "base/panic.hpp"
#include "program/run.hpp"

int main() {
  weft::set_current_thread_name("main");
  keyloft::run();
}
