// Serving an embedded asset against a bare brotli decode of the same stored bytes, in alternating
// rounds (A B C A B C ...): in each round every contender runs the same number of iterations,
// and each round gives one time per iteration for each and the ratios of the two serving
// contenders to the bare decode in that round. Printed: min / median / max over the rounds.
//
//   bare    BrotliDecoderDecompressStream of the stored bytes in one call, into a new buffer of
//           the unpacked size (a served body needs a buffer of its own each time)
//   lookup  get_page_asset: key form, table lookup, unpacking, MIME type
//   reply   answer_asset_request: the whole reply that the scheme handler hands to the web engine,
//           headers and body
//
//   build/bench/assets/bench_assets [rounds] [iterations per round]
// Instruction counts, which the machine's load does not change, of one contender on the rocket:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*run_only*' build/bench/assets/bench_assets only reply 100
// (Ir divided by the iterations; "bare", "lookup" or "reply").
// The goal is that the whole reply of the rocket, the largest asset, stays under 1.2 times the
// bare decode.

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "asset_protocol/asset_reply.hpp"
#include "asset_protocol/page_asset.hpp"
#include "program/context/application_context.hpp"

namespace {

const weft::context::ApplicationContext& context() {
  static const weft::context::ApplicationContext instance = keyloft::context::make_application_context();
  return instance;
}

// Keeps the optimiser from dropping work whose result is not otherwise used.
volatile size_t g_sink = 0;

void bare_decode(std::span<const uint8_t> stored, size_t unpacked_size) {
  std::unique_ptr<uint8_t[]> output(new uint8_t[unpacked_size]);
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t available_in = stored.size();
  const uint8_t* next_in = stored.data();
  size_t available_out = unpacked_size;
  uint8_t* next_out = output.get();
  const auto result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) std::abort();
  g_sink = g_sink + output[unpacked_size / 2];
}

double microseconds_per_iteration(const std::function<void()>& work, int iterations) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) work();
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / iterations;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

constexpr std::string_view kRocket = "/assets/rocket-BJolDRZX.gif";

struct Contenders {
  explicit Contenders(std::string_view key) : key(key) {
    const auto* entry = context().assets.asset_map.find(key);
    if (!entry) std::abort();
    stored = entry->stored_bytes;
    unpacked_size = context().assets.get_embedded_asset(key)->size();
    serving = weft::asset_protocol::asset_serving(context());
    url = "weft://localhost" + std::string(key);
  }

  std::string_view key;
  std::span<const uint8_t> stored;
  size_t unpacked_size = 0;
  weft::asset_protocol::AssetServing serving;
  std::string url;
  std::function<void()> work[3] = {
      [&] { bare_decode(stored, unpacked_size); },
      [&] {
        auto asset = weft::asset_protocol::get_page_asset(context().assets, key);
        if (!asset) std::abort();
        g_sink = g_sink + asset->bytes.size();
      },
      [&] {
        auto response = weft::asset_protocol::answer_asset_request(serving, url, "weft://localhost");
        g_sink = g_sink + response.body.size() + response.headers.size();
      },
  };
};

void __attribute__((noinline)) run_only(const std::function<void()>& work, int iterations) {
  for (int i = 0; i < iterations; ++i) work();
}

void measure(std::string_view key, int rounds, int iterations) {
  Contenders all(key);
  const auto& contenders = all.work;
  const auto stored = all.stored;
  const size_t unpacked_size = all.unpacked_size;
  for (const auto& work : contenders) microseconds_per_iteration(work, iterations / 4 + 1);  // warm up

  std::vector<double> times[3];
  std::vector<double> lookup_ratio, reply_ratio;
  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < 3; ++c) times[c].push_back(microseconds_per_iteration(contenders[c], iterations));
    lookup_ratio.push_back(times[1].back() / times[0].back());
    reply_ratio.push_back(times[2].back() / times[0].back());
  }

  std::printf("%s: %zu bytes unpacked from %zu stored; %d rounds of %d iterations each\n", std::string(key).c_str(),
              unpacked_size, stored.size(), rounds, iterations);
  const char* names[] = {"bare  ", "lookup", "reply "};
  for (int c = 0; c < 3; ++c) {
    const Spread s = spread(times[c]);
    std::printf("  %s us per iteration: median %8.2f (min %8.2f .. max %8.2f)\n", names[c], s.median, s.min, s.max);
  }
  const auto ratio_line = [](const char* name, const std::vector<double>& ratios) {
    const Spread s = spread(ratios);
    std::printf("  %s / bare per round:", name);
    for (const double x : ratios) std::printf(" %.2f", x);
    std::printf("\n    median %.2f (min %.2f .. max %.2f)\n", s.median, s.min, s.max);
  };
  ratio_line("lookup", lookup_ratio);
  ratio_line("reply ", reply_ratio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "only") {
    const std::string_view which = argv[2];
    const int iterations = argc > 3 ? std::atoi(argv[3]) : 100;
    Contenders all(kRocket);
    const int index = which == "bare" ? 0 : which == "lookup" ? 1 : 2;
    all.work[index]();  // the first call's one-time costs stay out of the count
    run_only(all.work[index], iterations);
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 50;
  measure(kRocket, rounds, iterations);
  measure("/assets/logo-COcwZZt_.png", rounds, iterations * 4);
  measure("/index.html", rounds, iterations * 20);
  return 0;
}
