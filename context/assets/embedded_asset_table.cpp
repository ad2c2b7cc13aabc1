#include "context/assets/embedded_asset_table.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

namespace weft::context {
namespace {

struct BrotliDecoderRelease {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using BrotliDecoder = std::unique_ptr<BrotliDecoderState, BrotliDecoderRelease>;

constexpr size_t kWorkBufferSize = 4096;

// Decodes the whole stream in one call into `output`, which holds exactly `size` bytes; true
// when the stream is complete and fills it exactly.
bool decode_in_one_call(std::span<const uint8_t> stored, uint8_t* output, size_t size) {
  BrotliDecoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return false;
  size_t available_in = stored.size();
  const uint8_t* next_in = stored.data();
  size_t available_out = size;
  uint8_t* next_out = output;
  BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && available_out == 0) {
    // A full output can leave the stream's closing marker unread: one more turn, with room for
    // one byte, must end the stream without writing anything.
    uint8_t spare = 0;
    size_t spare_out = 1;
    uint8_t* next_spare = &spare;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &spare_out, &next_spare, nullptr);
    if (spare_out != 1) return false;
  }
  return result == BROTLI_DECODER_RESULT_SUCCESS && available_out == 0;
}

// Through the two work buffers into a growing output, for a stream of unknown size.
std::optional<std::vector<uint8_t>> unpack_streaming(std::span<const uint8_t> stored) {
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

}  // namespace

std::optional<std::vector<uint8_t>> unpack_brotli_stream(std::span<const uint8_t> stored,
                                                         std::optional<size_t> unpacked_size) {
  if (!unpacked_size) return unpack_streaming(stored);
  std::vector<uint8_t> output(*unpacked_size);
  if (!decode_in_one_call(stored, output.data(), output.size())) return std::nullopt;
  return output;
}

std::optional<std::string> unpack_brotli_stream_to_string(std::span<const uint8_t> stored,
                                                          std::optional<size_t> unpacked_size) {
  if (!unpacked_size) {
    auto bytes = unpack_streaming(stored);
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  std::string output;
  bool complete = false;
  // The decoder writes every byte, so the string is not filled with zeros first. The size is
  // taken from here, not from the operation's argument, which this library version sets to the
  // capacity.
  const size_t size = *unpacked_size;
  output.resize_and_overwrite(size, [&](char* data, size_t) {
    complete = decode_in_one_call(stored, reinterpret_cast<uint8_t*>(data), size);
    return size;
  });
  if (!complete) return std::nullopt;
  return output;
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

std::optional<size_t> EmbeddedAssetTable::unpacked_size_of(const EmbeddedAssetEntry& entry) const {
  const auto index = static_cast<size_t>(&entry - asset_map.map_entries.data());
  if (index >= unpacked_sizes.size()) return std::nullopt;
  return unpacked_sizes[index];
}

std::optional<std::vector<uint8_t>> EmbeddedAssetTable::get_embedded_asset(std::string_view key) const {
  const EmbeddedAssetEntry* entry = asset_map.find(key);
  if (!entry) return std::nullopt;
  return unpack_brotli_stream(entry->stored_bytes, unpacked_size_of(*entry));
}

std::optional<std::string> EmbeddedAssetTable::get_embedded_asset_body(std::string_view key) const {
  const EmbeddedAssetEntry* entry = asset_map.find(key);
  if (!entry) return std::nullopt;
  return unpack_brotli_stream_to_string(entry->stored_bytes, unpacked_size_of(*entry));
}

CspHashIterator EmbeddedAssetTable::embedded_csp_hashes(std::string_view page_key) const {
  const PageCspHashes* page = page_csp_hashes.find(page_key);
  return CspHashIterator(global_csp_hashes, page ? page->hashes : std::span<const CspHashEntry>{});
}

}  // namespace weft::context
