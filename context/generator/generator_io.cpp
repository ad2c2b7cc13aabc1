/*
 * Shared helpers for the generator steps: writing a source only when its bytes change, reading
 * JSON documents with each failure naming the path, and encoding bytes as C++ string-view or
 * byte-array expressions.
 */
#include <fstream>
#include <sstream>

#include "generator.hpp"

namespace keyloft::generator {

Result<void> write_generated_file(const GeneratorInput& input, std::string_view name, std::string_view content) {
  const auto path = input.out_dir / name;
  {
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
      std::ostringstream old;
      old << existing.rdbuf();
      if (old.str() == content) return {};
    }
  }
  // Content goes to a .tmp sibling first and is then renamed over the target, so a failed write
  // leaves the old file in place.
  const auto temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + temporary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return fail("cannot write " + temporary);
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return fail("cannot rename " + temporary + ": " + ec.message());
  return {};
}

Result<nlohmann::ordered_json> read_json_document(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions off, a parse error yields a discarded value instead of throwing.
  auto document = nlohmann::ordered_json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return fail(path.string() + ": not a well-formed JSON document");
  return document;
}

std::string cpp_string_view_literal(std::string_view bytes) {
  std::string out = "std::string_view(";
  // Each 4,096-byte slice becomes its own literal, and adjacent literals concatenate.
  constexpr size_t kChunk = 4096;
  if (bytes.empty()) out += "\"\"";
  for (size_t start = 0; start < bytes.size(); start += kChunk) {
    out += "\n  \"";
    for (unsigned char c : bytes.substr(start, kChunk)) {
      // Octal escapes of three digits never swallow a following digit.
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7f && c != '?') {
        out += static_cast<char>(c);
      } else {
        // Three octal digits, high first: a line feed, 0x0a, becomes \012.
        out += '\\';
        out += static_cast<char>('0' + ((c >> 6) & 7));
        out += static_cast<char>('0' + ((c >> 3) & 7));
        out += static_cast<char>('0' + (c & 7));
      }
    }
    out += "\"";
  }
  // The explicit length keeps embedded zero bytes in the view.
  out += ", " + std::to_string(bytes.size()) + ")";
  return out;
}

std::string cpp_byte_array_initializer(std::string_view bytes) {
  std::string out = "{";
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The initializer holds 32 values per line.
    if (i % 32 == 0) out += "\n  ";
    out += "0x";
    out += hex[c >> 4];
    out += hex[c & 15];
    out += ',';
  }
  out += "\n}";
  return out;
}

}  // namespace keyloft::generator
