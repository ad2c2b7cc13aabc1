// The generator's asset step: compresses every file of the built page tree into the embedded
// asset table, computes the scripts' hash sources and decodes the default window icon, and writes
// them to assets_data.cpp as constant data.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "asset_encoding.hpp"
#include "generator.hpp"
#include "icon_decoder.hpp"
#include "perfect_hash_builder.hpp"

namespace weft::generator {
namespace {

namespace fs = std::filesystem;
using context::PerfectHashLayout;

// One file of the page tree. stored is empty when read and holds the brotli stream once
// generate_assets fills it, while content stays for the unpacked size and the script hash.
struct PageFile {
  std::string key;  // "/" + the path relative to the tree, "/" between folders
  std::vector<uint8_t> content;
  std::vector<uint8_t> stored;
};

// bad() after the copy catches a read that fails partway, which the open check alone would miss.
Result<std::vector<uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string() + ": cannot be read");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(path.string() + ": cannot be read");
  return bytes;
}

// Keys use forward slashes on every platform, e.g. js/app.js under the root gets "/js/app.js", and
// folders give no entries. Sorting makes the key order fed to the hash builder independent of the
// order the file system lists entries in.
Result<std::vector<PageFile>> read_page_tree(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return fail("the built page tree " + root.string() + " is not a folder");
  std::vector<PageFile> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto content = read_file(it->path());
    if (!content) return std::unexpected(content.error());
    files.push_back({"/" + it->path().lexically_relative(root).generic_string(), std::move(*content), {}});
  }
  if (ec) return fail("the built page tree " + root.string() + " cannot be listed: " + ec.message());
  std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  return files;
}

// Only these two suffixes get a CSP hash source; every other file, HTML included, gets none.
bool is_script_key(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

// The bundle's icon list names the ".ico" file relative to the folder that holds icons/.
Result<std::optional<fs::path>> default_icon_path(const GeneratorInput& input) {
  auto document = read_json_document(input.documents_dir / "app.json");
  if (!document) return std::unexpected(document.error());
  const auto bundle = document->find("bundle");
  // No bundle map or no icon entry means no default icon, which is not a fault.
  if (bundle == document->end() || !bundle->is_object() || !bundle->contains("icon")) return std::optional<fs::path>{};
  const auto& icons = (*bundle)["icon"];
  if (!icons.is_array()) return fail("app.json: bundle.icon: expected a list of texts");
  // Normalizing keeps a trailing slash as an empty file name, e.g. "app/icons/" stays so. Dropping
  // it gives "app/icons", whose parent "app" is the folder the icon names are relative to.
  fs::path icons_dir = input.icons_dir.lexically_normal();
  if (!icons_dir.has_filename()) icons_dir = icons_dir.parent_path();
  for (const auto& icon : icons) {
    if (!icon.is_string()) return fail("app.json: bundle.icon: expected a list of texts");
    const auto& name = icon.get_ref<const std::string&>();
    // The first name ending in ".ico" wins, e.g. "icons/app.ico" resolves to app/icons/app.ico;
    // names in other formats are passed over.
    if (name.ends_with(".ico")) return std::optional<fs::path>(icons_dir.parent_path() / name);
  }
  return std::optional<fs::path>{};
}

// Writes all 16 hex digits as a C++ literal, e.g. 255 gives "0x00000000000000ffULL".
std::string hex64(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llxULL", static_cast<unsigned long long>(value));
  return text;
}

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string render_assets_source(const GeneratorInput& input, const std::vector<PageFile>& entries, const PerfectHashLayout& layout,
                                 uint64_t page_hash_key, const std::vector<std::string>& script_sources,
                                 const std::optional<context::RgbaImage>& icon) {
  std::string out = generated_source_head(input, "the built page tree and the bundle icon", "generated_assets.hpp");
  // The table's types are the shell's.
  out += "using namespace weft::context;\n\nnamespace {\n\n";
  // Arrays are numbered by entry index, so kStored3 holds the stream of the entry at index 3.
  for (size_t i = 0; i < entries.size(); ++i) {
    out += "// " + entries[i].key + ": " + std::to_string(entries[i].content.size()) + " bytes unpacked\n";
    out += "constexpr uint8_t kStored" + std::to_string(i) + "[] = " + cpp_byte_array_initializer(as_text(entries[i].stored)) + ";\n\n";
  }
  // C++ allows no zero-length arrays, so with no entries none are emitted and the table gets empty
  // braces in their place.
  if (!entries.empty()) {
    out += "constexpr EmbeddedAssetEntry kAssetEntries[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i)
      out += "  {" + cpp_string_view_literal(entries[i].key) + ", kStored" + std::to_string(i) + "},\n";
    out += "};\n\n// Each entry's unpacked size, at the entry's index.\nconstexpr uint32_t kUnpackedSizes[] = {\n";
    for (const auto& entry : entries) out += "  " + std::to_string(entry.content.size()) + "u,\n";
    out += "};\n\nconstexpr Displacement kAssetDisplacements[] = {\n";
    for (const auto& [d1, d2] : layout.displacements)
      out += "  {" + std::to_string(d1) + "u, " + std::to_string(d2) + "u},\n";
    out += "};\n\n";
  }
  if (!script_sources.empty()) {
    out += "constexpr CspHashEntry kGlobalCspHashes[] = {\n";
    for (const auto& source : script_sources) out += "  {CspKind::Script, " + cpp_string_view_literal(source) + "},\n";
    out += "};\n\n";
  }
  if (icon) out += "constexpr uint8_t kIconPixels[] = " + cpp_byte_array_initializer(as_text(icon->rgba)) + ";\n\n";
  out += "}  // namespace\n\n";

  // The braces follow the table's member order: the asset map's displacements, entries and hash
  // key, then the global hash list, the page hash map and the unpacked sizes.
  out += "constinit const EmbeddedAssetTable kEmbeddedAssetTable{\n";
  out += entries.empty() ? "  {{}, {}, " + hex64(layout.hash_key) + "},\n"
                         : "  {kAssetDisplacements, kAssetEntries, " + hex64(layout.hash_key) + "},\n";
  out += script_sources.empty() ? "  {},\n" : "  kGlobalCspHashes,\n";
  out += "  {{}, {}, " + hex64(page_hash_key) + "},\n";
  out += entries.empty() ? "  {},\n};\n\n" : "  kUnpackedSizes,\n};\n\n";

  // With no icon the flag is false, the pixel span empty and both sizes 0.
  out += "constinit const bool kHasDefaultWindowIcon = " + std::string(icon ? "true" : "false") + ";\n";
  out += "constinit const std::span<const uint8_t> kDefaultWindowIconRgba" + std::string(icon ? "{kIconPixels}" : "{}") + ";\n";
  out += "constinit const uint32_t kDefaultWindowIconWidth = " + std::to_string(icon ? icon->width : 0) + ";\n";
  out += "constinit const uint32_t kDefaultWindowIconHeight = " + std::to_string(icon ? icon->height : 0) + ";\n\n";
  out += generated_source_tail(input);
  return out;
}

}  // namespace

// Any fault returns before the generated file is written.
Result<void> generate_assets(const GeneratorInput& input) {
  auto files = read_page_tree(input.page_dir);
  if (!files) return std::unexpected(files.error());

  std::vector<std::string> keys;
  std::vector<std::string> script_sources;
  for (auto& file : *files) {
    // Unpacked sizes are emitted as uint32_t, so a larger file could not be recorded.
    if (file.content.size() > UINT32_MAX) return fail(file.key + ": larger than 4 GiB");
    auto stored = context::compress_brotli_stream(file.content);
    if (!stored) return fail(file.key + ": " + stored.error().message);
    file.stored = std::move(*stored);
    keys.push_back(file.key);
    // The hash source covers the unpacked bytes, which are the script text the page runs.
    if (is_script_key(file.key)) script_sources.push_back(context::csp_sha256_source(file.content));
  }
  auto layout = context::build_perfect_hash_layout(keys);
  if (!layout) return fail("asset table: " + layout.error().message);

  // Entries sit at the index their key hashes to.
  std::vector<PageFile> entries(files->size());
  // index_of_key follows the sorted input order, so file k moves to the slot its key hashes to;
  // kUnpackedSizes is then written in this same slot order.
  for (size_t k = 0; k < files->size(); ++k) entries[layout->index_of_key[k]] = std::move((*files)[k]);

  // The page hash map is empty; its key only has to be one of its own.
  auto page_layout = context::build_perfect_hash_layout({});
  if (!page_layout) return std::unexpected(page_layout.error());

  auto icon_path = default_icon_path(input);
  if (!icon_path) return std::unexpected(icon_path.error());
  std::optional<context::RgbaImage> icon;
  if (*icon_path) {
    auto bytes = read_file(**icon_path);
    if (!bytes) return std::unexpected(bytes.error());
    auto decoded = context::decode_single_image_icon(*bytes);
    if (!decoded) return fail((*icon_path)->string() + ": " + decoded.error().message);
    icon = std::move(*decoded);
  }

  return write_generated_file(input, "assets_data.cpp",
                              render_assets_source(input, entries, *layout, page_layout->hash_key, script_sources, icon));
}

}  // namespace weft::generator
