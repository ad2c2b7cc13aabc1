// The store file reader: any bytes are read or refused; entries that were read are written and
// read back to the same entries, and writing them again gives the same text.

#include <string>

#include "fuzz_support.hpp"
#include "store/store_file.hpp"

using namespace weft;
using namespace weft::store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::input_text(data, size);
  auto entries = read_store_text(bytes);
  if (!entries) return 0;
  const std::string text = write_store_text(*entries);
  auto again = read_store_text(text);
  fuzz::require(again.has_value(), "a written store file reads", text);
  fuzz::require(*again == *entries, "a written store file reads back the same entries", text);
  fuzz::require(write_store_text(*again) == text, "writing is stable", text);
  return 0;
}
