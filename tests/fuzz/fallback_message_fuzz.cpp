// The text a page posts on the engine message channel: any text is read or refused with a reason,
// and what is read nests no deeper than the JSON reader allows.

#include <string>

#include "bridge/fallback_message.hpp"
#include "bridge/json_reading.hpp"
#include "fuzz_support.hpp"
#include "json_depth.hpp"

using namespace weft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  auto message = weft::bridge::parse_fallback_message(text);
  if (!message) {
    fuzz::require(!message.error().message.empty(), "a refusal has a reason", text);
    return 0;
  }
  fuzz::require(fuzz::json_depth(message->payload) <= weft::bridge::kJsonNestingLimit, "the nesting limit holds", text);
  return 0;
}
