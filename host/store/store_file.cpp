#include "store/store_file.hpp"

#include "bridge/arguments.hpp"

namespace weft::store {

std::string write_store_text(const nlohmann::json& entries) {
  // The replace handler turns text that is not UTF-8 into U+FFFD, so writing never throws.
  return entries.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

keyloft::Result<nlohmann::json> read_store_text(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return keyloft::fail(error.what());
  }
  if (!value.is_object()) return keyloft::fail(bridge::invalid_type(value, "a map"));
  return value;
}

}  // namespace weft::store
