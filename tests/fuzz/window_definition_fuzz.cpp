// The window definition a page sends with a window-creation call: the page's JSON, read as the
// bridge reads it, then as a window definition, which either refuses it with a reason or gives one.

#include "bridge/json_reading.hpp"
#include "context/window_definition.hpp"
#include "fuzz_support.hpp"

using namespace weft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = weft::bridge::parse_json(fuzz::input_text(data, size));
  if (!value) return 0;
  auto definition = context::read_window_definition(nlohmann::ordered_json(*value));
  if (!definition) fuzz::require(!definition.error().message.empty(), "a refusal has a reason", value->dump());
  return 0;
}
