#pragma once
// The embedded asset table: every file of the built page tree as one brotli stream, keyed by
// "/" plus its path in the tree, in a perfect-hash map over constant data. The table also carries
// the content-security-policy hash sources of the page's scripts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/assets/perfect_hash.hpp"

namespace weft::context {

struct EmbeddedAssetEntry {
  std::string_view asset_path;             // "/" + path in the tree, letter case as in the tree
  std::span<const uint8_t> stored_bytes;   // one complete brotli stream
};

enum class CspKind : uint8_t { Script = 0, Style = 1 };

struct CspHashEntry {
  CspKind csp_kind = CspKind::Script;
  std::string_view csp_source;  // "'sha256-" + base64 of the digest + "'"
  friend bool operator==(const CspHashEntry&, const CspHashEntry&) = default;
};

// One page's own hash sources, keyed by the page's asset path.
struct PageCspHashes {
  std::string_view page_path;
  std::span<const CspHashEntry> hashes;
};

inline std::string_view perfect_hash_key(const EmbeddedAssetEntry& entry) { return entry.asset_path; }
inline std::string_view perfect_hash_key(const PageCspHashes& entry) { return entry.page_path; }

// Walks the entries in entry order, yielding each path with its stored (compressed) bytes.
class EmbeddedAssetIterator {
 public:
  using Item = std::pair<std::string_view, std::span<const uint8_t>>;
  explicit EmbeddedAssetIterator(std::span<const EmbeddedAssetEntry> entries) : entries_(entries) {}
  std::optional<Item> next();
  size_t remaining() const { return entries_.size() - position_; }

 private:
  std::span<const EmbeddedAssetEntry> entries_;
  size_t position_ = 0;
};

// The global hash sources in list order, then those of one page.
class CspHashIterator {
 public:
  CspHashIterator(std::span<const CspHashEntry> global, std::span<const CspHashEntry> page)
      : global_(global), page_(page) {}
  std::optional<CspHashEntry> next();

 private:
  std::span<const CspHashEntry> global_;
  std::span<const CspHashEntry> page_;
  size_t position_ = 0;
};

struct EmbeddedAssetTable {
  PerfectHashMap<EmbeddedAssetEntry> asset_map;
  std::span<const CspHashEntry> global_csp_hashes;
  PerfectHashMap<PageCspHashes> page_csp_hashes;
  // Beside the entries, at the same index: each entry's unpacked size, so that unpacking can
  // write into a buffer of the final size in one pass. A table without it (empty) unpacks through
  // growing buffers instead.
  std::span<const uint32_t> unpacked_sizes;

  // The unpacked content of the entry whose path is exactly `key`; none when there is no such
  // entry or when its stored bytes are not one complete brotli stream of the recorded size. Each
  // call unpacks anew.
  std::optional<std::vector<uint8_t>> get_embedded_asset(std::string_view key) const;
  // The same content in the string that a reply body is made of, so that a served asset reaches
  // the web engine without a copy.
  std::optional<std::string> get_embedded_asset_body(std::string_view key) const;

  EmbeddedAssetIterator iterate_embedded_assets() const { return EmbeddedAssetIterator(asset_map.map_entries); }

  CspHashIterator embedded_csp_hashes(std::string_view page_key) const;

 private:
  std::optional<size_t> unpacked_size_of(const EmbeddedAssetEntry& entry) const;
};

// Unpacks one brotli stream; none when the stream is damaged or incomplete. With the unpacked
// size known, the stream is decoded in one call straight into an output of that size (and must
// fill it exactly); without it, through two 4,096-byte work buffers into a growing output.
std::optional<std::vector<uint8_t>> unpack_brotli_stream(std::span<const uint8_t> stored,
                                                         std::optional<size_t> unpacked_size = std::nullopt);
std::optional<std::string> unpack_brotli_stream_to_string(std::span<const uint8_t> stored,
                                                          std::optional<size_t> unpacked_size = std::nullopt);

}  // namespace weft::context
