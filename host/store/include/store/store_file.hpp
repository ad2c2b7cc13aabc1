#pragma once
// The store file: the entries map written as indented JSON text, and read back from any JSON
// text whose top level is an object.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::store {

// Turns the entries (a JSON object) into the file's bytes.
using SaveFunction = std::function<weft::Result<std::string>(const nlohmann::json& entries)>;
// Turns the file's bytes into entries (a JSON object).
using LoadFunction = std::function<weft::Result<nlohmann::json>(std::string_view bytes)>;

// UTF-8 text without byte-order mark or final line break; two blanks of indentation per level,
// ": " between key and value, "{}" and "[]" for empty containers, object members sorted by key,
// non-ASCII characters written as they are, numbers as number_text() writes them.
std::string write_store_text(const nlohmann::json& entries);

// A floating-point number in the fewest digits that read back to the same value: fixed for
// magnitudes from 0.0001 to below 1e15 ("0.0001", "2.5", "100000.0"), else with a bare
// exponent ("1e21", "1.5e-7", "-2.5e300"). Infinities and NaN, which JSON lacks, are null.
std::string number_text(double value);

// The entries of a JSON text whose top level is an object. Fails with the reader's text when the
// text does not parse, nests deeper than the bridge's limit, or its top level is something else.
weft::Result<nlohmann::json> read_store_text(std::string_view text);

}  // namespace weft::store
