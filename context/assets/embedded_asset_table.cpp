#include "context/assets/embedded_asset_table.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

namespace keyloft::context {
namespace {

struct BrotliDecoderRelease {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using BrotliDecoder = std::unique_ptr<BrotliDecoderState, BrotliDecoderRelease>;

constexpr size_t kWorkBufferSize = 4096;

}  // namespace

std::optional<std::vector<uint8_t>> unpack_brotli_stream(std::span<const uint8_t> stored) {
  BrotliDecoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<uint8_t> output;
  output.reserve(stored.size());
  std::array<uint8_t, kWorkBufferSize> input_buffer{};
  std::array<uint8_t, kWorkBufferSize> output_buffer{};

  size_t next_stored = 0;
  size_t available_in = 0;
  const uint8_t* next_in = input_buffer.data();
  while (true) {
    if (available_in == 0 && next_stored < stored.size()) {
      available_in = std::min(kWorkBufferSize, stored.size() - next_stored);
      std::copy_n(stored.data() + next_stored, available_in, input_buffer.data());
      next_stored += available_in;
      next_in = input_buffer.data();
    }
    size_t available_out = output_buffer.size();
    uint8_t* next_out = output_buffer.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    output.insert(output.end(), output_buffer.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder asks for more only once it has used all it was given.
        if (available_in != 0 || next_stored == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<EmbeddedAssetIterator::Item> EmbeddedAssetIterator::next() {
  if (position_ == entries_.size()) return std::nullopt;
  const EmbeddedAssetEntry& entry = entries_[position_++];
  return Item{entry.asset_path, entry.stored_bytes};
}

std::optional<CspHashEntry> CspHashIterator::next() {
  if (position_ < global_.size()) return global_[position_++];
  if (position_ < global_.size() + page_.size()) return page_[position_++ - global_.size()];
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> EmbeddedAssetTable::get_embedded_asset(std::string_view key) const {
  const EmbeddedAssetEntry* entry = asset_map.find(key);
  if (!entry) return std::nullopt;
  return unpack_brotli_stream(entry->stored_bytes);
}

CspHashIterator EmbeddedAssetTable::embedded_csp_hashes(std::string_view page_key) const {
  const PageCspHashes* page = page_csp_hashes.find(page_key);
  return CspHashIterator(global_csp_hashes, page ? page->hashes : std::span<const CspHashEntry>{});
}

}  // namespace keyloft::context
