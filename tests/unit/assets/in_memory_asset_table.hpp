/*
 * Lays out, from plain file pairs and CSP hash lists, the vectors that an EmbeddedAssetTable
 * points into, each ordered by the slots build_perfect_hash_layout assigns. The constructor places
 * assets and per-page hashes once. rebuild_entries then re-points the asset spans whenever stored
 * bytes or the size side table change, so a test can damage a stream or drop sizes and read the
 * same table() again. Copying is deleted because the table holds spans into this object's own
 * members.
 */
#pragma once
// A test fixture: an embedded asset table built at run time from (path, content) pairs with the
// same layout builder and compressor as the generator, owning the storage the table borrows.

#include <string>
#include <utility>
#include <vector>

#include "asset_encoding.hpp"
#include "base/panic.hpp"
#include "context/assets/embedded_asset_table.hpp"
#include "perfect_hash_builder.hpp"

namespace weft::context::testing {

// Views the characters as bytes without copying; the span lives only as long as text does.
inline std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string as_string(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// (path, content) pairs.
using AssetFiles = std::vector<std::pair<std::string, std::string>>;

class InMemoryAssetTable {
 public:
  struct PageHashes {
    std::string page_path;
    std::vector<CspHashEntry> hashes;
  };

  explicit InMemoryAssetTable(const AssetFiles& files,
                              std::vector<CspHashEntry> global_hashes = {}, std::vector<PageHashes> pages = {})
      : global_hashes_(std::move(global_hashes)), pages_(std::move(pages)) {
    std::vector<std::string> keys;
    for (const auto& [path, content] : files) keys.push_back(path);
    const PerfectHashLayout layout = unwrap(build_perfect_hash_layout(keys));
    paths_.resize(files.size());
    stored_.resize(files.size());
    unpacked_sizes_.resize(files.size());
    for (size_t k = 0; k < files.size(); ++k) {
      // index_of_key[k] is the slot of the k-th file. Filling all three vectors by slot keeps each
      // path, its size and its stored bytes aligned.
      const size_t index = layout.index_of_key[k];
      paths_[index] = files[k].first;
      unpacked_sizes_[index] = static_cast<uint32_t>(files[k].second.size());
      // Each file becomes its own brotli stream.
      stored_[index] = unwrap(compress_brotli_stream(as_bytes(files[k].second)));
    }
    asset_displacements_ = layout.displacements;
    table_.asset_map.hash_key = layout.hash_key;

    std::vector<std::string> page_keys;
    for (const auto& page : pages_) page_keys.push_back(page.page_path);
    // The page table gets its own layout and hash key, separate from the assets.
    const PerfectHashLayout page_layout = unwrap(build_perfect_hash_layout(page_keys));
    page_entries_.resize(pages_.size());
    for (size_t k = 0; k < pages_.size(); ++k)
      page_entries_[page_layout.index_of_key[k]] = {pages_[k].page_path, pages_[k].hashes};
    page_displacements_ = page_layout.displacements;
    // These spans point at members that no later call changes, so they are set only here.
    table_.page_csp_hashes = {page_displacements_, page_entries_, page_layout.hash_key};
    table_.global_csp_hashes = global_hashes_;
    rebuild_entries();
  }
  InMemoryAssetTable(const InMemoryAssetTable&) = delete;
  InMemoryAssetTable& operator=(const InMemoryAssetTable&) = delete;

  const EmbeddedAssetTable& table() const { return table_; }

  // Drops the side table of unpacked sizes, as a table generated without it has none.
  void drop_unpacked_sizes() {
    with_unpacked_sizes_ = false;
    rebuild_entries();
  }

  // Replaces the stored (compressed) bytes of one entry, for damaged-stream cases.
  void replace_stored_bytes(std::string_view path, std::vector<uint8_t> stored) {
    // Every entry with this path is replaced. An unknown path changes nothing, though the spans
    // are still rebuilt.
    for (size_t i = 0; i < paths_.size(); ++i)
      if (paths_[i] == path) stored_[i] = std::move(stored);
    rebuild_entries();
  }

  // The reference stays valid only until that entry's bytes are replaced.
  const std::vector<uint8_t>& stored_bytes(std::string_view path) const {
    for (size_t i = 0; i < paths_.size(); ++i)
      if (paths_[i] == path) return stored_[i];
    panic("no such entry");
  }

 private:
  // Entries borrow paths_[i] and stored_[i], and bytes moved in by replace_stored_bytes live in
  // new storage, so the entries are made again. Refilling entries_ may reallocate it, so
  // map_entries is re-pointed afterwards.
  void rebuild_entries() {
    entries_.clear();
    for (size_t i = 0; i < paths_.size(); ++i) entries_.push_back({paths_[i], stored_[i]});
    table_.asset_map.displacements = asset_displacements_;
    table_.asset_map.map_entries = entries_;
    // An empty span means the table has no recorded sizes.
    table_.unpacked_sizes = with_unpacked_sizes_ ? std::span<const uint32_t>(unpacked_sizes_) : std::span<const uint32_t>();
  }

  std::vector<std::string> paths_;
  std::vector<std::vector<uint8_t>> stored_;
  std::vector<uint32_t> unpacked_sizes_;
  bool with_unpacked_sizes_ = true;
  std::vector<EmbeddedAssetEntry> entries_;
  std::vector<Displacement> asset_displacements_;
  std::vector<CspHashEntry> global_hashes_;
  std::vector<PageHashes> pages_;
  std::vector<PageCspHashes> page_entries_;
  std::vector<Displacement> page_displacements_;
  EmbeddedAssetTable table_;
};

}  // namespace weft::context::testing
