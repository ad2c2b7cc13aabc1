// The text a second launch hands over: any bytes give a folder and arguments in UTF-8, and the
// text made from those reads back to the same.

#include <string>

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "single_instance/handover.hpp"

using namespace weft;
using namespace weft::single_instance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::input_text(data, size);
  const HandOver handover = read_handover_text(bytes);
  fuzz::require(is_valid_utf8(handover.cwd), "the folder is UTF-8", bytes);
  for (const auto& arg : handover.args) fuzz::require(is_valid_utf8(arg), "every argument is UTF-8", bytes);
  if (!handover.args.empty()) {
    const std::string text = make_handover_text(handover.cwd, handover.args);
    fuzz::require(read_handover_text(text) == handover, "a hand-over made from what was read reads back the same", bytes);
  }
  return 0;
}
