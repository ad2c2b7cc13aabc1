// Serving the rocket (the largest asset) through get_page_asset against a bare
// BrotliDecoderDecompressStream of the same stored bytes in one call, once into an output buffer
// made ready before the loop and once into a buffer of the final size allocated per decode (as a
// served body must be). The goal is that serving stays under 1.2 times the bare decode.

#include <benchmark/benchmark.h>

#include <brotli/decode.h>

#include <memory>

#include "asset_protocol/asset_reply.hpp"
#include "asset_protocol/page_asset.hpp"
#include "context/application_context.hpp"

namespace {

constexpr std::string_view kRocketKey = "/assets/rocket-BJolDRZX.gif";

const keyloft::context::ApplicationContext& context() {
  static const keyloft::context::ApplicationContext instance = keyloft::context::make_application_context();
  return instance;
}

std::span<const uint8_t> rocket_stored_bytes() {
  const auto* entry = context().assets.asset_map.find(kRocketKey);
  if (!entry) std::abort();
  return entry->stored_bytes;
}

void BM_BareBrotliDecode(benchmark::State& state) {
  const auto stored = rocket_stored_bytes();
  const size_t unpacked_size = context().assets.get_embedded_asset(kRocketKey)->size();
  std::vector<uint8_t> output(unpacked_size);
  for (auto _ : state) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    size_t available_in = stored.size();
    const uint8_t* next_in = stored.data();
    size_t available_out = output.size();
    uint8_t* next_out = output.data();
    const auto result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("the stored rocket does not decode");
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unpacked_size));
}
BENCHMARK(BM_BareBrotliDecode)->Unit(benchmark::kMicrosecond);

void BM_BareBrotliDecodeIntoNewBuffer(benchmark::State& state) {
  const auto stored = rocket_stored_bytes();
  const size_t unpacked_size = context().assets.get_embedded_asset(kRocketKey)->size();
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> output(new uint8_t[unpacked_size]);
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    size_t available_in = stored.size();
    const uint8_t* next_in = stored.data();
    size_t available_out = unpacked_size;
    uint8_t* next_out = output.get();
    const auto result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("the stored rocket does not decode");
    benchmark::DoNotOptimize(output.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unpacked_size));
}
BENCHMARK(BM_BareBrotliDecodeIntoNewBuffer)->Unit(benchmark::kMicrosecond);

void BM_GetPageAsset(benchmark::State& state) {
  size_t unpacked_size = 0;
  for (auto _ : state) {
    auto asset = weft::asset_protocol::get_page_asset(context().assets, kRocketKey);
    if (!asset) state.SkipWithError("the rocket is not served");
    unpacked_size = asset->bytes.size();
    benchmark::DoNotOptimize(asset->bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unpacked_size));
}
BENCHMARK(BM_GetPageAsset)->Unit(benchmark::kMicrosecond);

// The whole reply as the scheme handler hands it over, body copy included.
void BM_AnswerAssetRequest(benchmark::State& state) {
  const auto serving = weft::asset_protocol::asset_serving(context());
  for (auto _ : state) {
    auto response = weft::asset_protocol::answer_asset_request(serving, "weft://localhost/assets/rocket-BJolDRZX.gif",
                                                               "weft://localhost");
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_AnswerAssetRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
