// The access decision on the program's generated table: a granted remote call, a refused
// command, a denied command, and a command that several capabilities grant. Origins are made
// once, as the bridge makes one per request; one case also measures making it.

#include <benchmark/benchmark.h>

#include "access/authority_documents.hpp"
#include "program/context/generated_access_data.hpp"
#include "base/panic.hpp"

namespace {

using weft::access::AccessAuthority;
using weft::access::CallerOrigin;

// The authority is built on first use and shared by every benchmark. unwrap ends the process if
// the compiled-in documents fail to build, so no case ever times a missing authority.
const AccessAuthority& authority() {
  static const auto built = weft::unwrap(weft::access::make_access_authority(
      keyloft::context::generated::kPermissionManifestsDocument, keyloft::context::generated::kAccessTableDocument));
  return *built;
}

// The window name goes into both window arguments of decide. The outcome is checked once before
// timing, with has_value meaning granted. A case whose outcome differs from `expected` is skipped
// with an error instead of timing the wrong path.
void decide(benchmark::State& state, const char* command, const char* window, const CallerOrigin& origin, bool expected) {
  const AccessAuthority& a = authority();
  if (a.decide(command, window, window, origin).has_value() != expected) {
    state.SkipWithError("unexpected decision");
    return;
  }
  for (auto _ : state) {
    auto result = a.decide(command, window, window, origin);
    benchmark::DoNotOptimize(result);
  }
}

void BM_DecideGrantedRemote(benchmark::State& state) {
  // The origin is static, so it is made once, outside the timed loop.
  static const CallerOrigin origin = CallerOrigin::remote("https://learn.tapwren.com");
  decide(state, "plugin:window|minimize", "remoteWebview", origin, true);
}
BENCHMARK(BM_DecideGrantedRemote);

void BM_DecideGrantedRemoteSeveralGrants(benchmark::State& state) {
  static const CallerOrigin origin = CallerOrigin::remote("https://learn.tapwren.com");
  decide(state, "plugin:event|listen", "remoteWebview", origin, true);
}
BENCHMARK(BM_DecideGrantedRemoteSeveralGrants);

void BM_DecideGrantedLocal(benchmark::State& state) {
  // A local origin on the "main" window, to compare with the remote origin of the granted cases.
  static const CallerOrigin origin = CallerOrigin::local();
  decide(state, "plugin:window|minimize", "main", origin, true);
}
BENCHMARK(BM_DecideGrantedLocal);

void BM_DecideRefused(benchmark::State& state) {
  static const CallerOrigin origin = CallerOrigin::remote("https://learn.tapwren.com");
  decide(state, "plugin:http|fetch", "remoteWebview", origin, false);
}
BENCHMARK(BM_DecideRefused);

void BM_DecideRefusedOrigin(benchmark::State& state) {
  // Same command and window as the granted remote case; only the origin's scheme differs, and this
  // origin is expected to be refused.
  static const CallerOrigin origin = CallerOrigin::remote("http://learn.tapwren.com");
  decide(state, "plugin:window|minimize", "remoteWebview", origin, false);
}
BENCHMARK(BM_DecideRefusedOrigin);

void BM_DecideDenied(benchmark::State& state) {
  static const CallerOrigin origin = CallerOrigin::remote("https://learn.tapwren.com");
  decide(state, "plugin:opener|reveal_item_in_dir", "remoteWebview", origin, false);
}
BENCHMARK(BM_DecideDenied);

void BM_OriginAndDecideGrantedRemote(benchmark::State& state) {
  const AccessAuthority& a = authority();
  for (auto _ : state) {
    // The origin is made inside the loop, so each iteration also pays for building it; compare
    // with BM_DecideGrantedRemote.
    auto result = a.decide("plugin:window|minimize", "remoteWebview", "remoteWebview",
                           CallerOrigin::remote("https://learn.tapwren.com"));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_OriginAndDecideGrantedRemote);

// Building the authority from the compiled-in documents, as the context build does once.
void BM_BuildAuthority(benchmark::State& state) {
  for (auto _ : state) {
    auto built = weft::access::make_access_authority(keyloft::context::generated::kPermissionManifestsDocument,
                                                        keyloft::context::generated::kAccessTableDocument);
    benchmark::DoNotOptimize(built);
  }
}
// Timed in milliseconds rather than the library's default nanoseconds.
BENCHMARK(BM_BuildAuthority)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reads the benchmark library's command-line flags and runs every registered
// case.
BENCHMARK_MAIN();
