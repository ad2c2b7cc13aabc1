// Round trips of "greet" from a page through the whole bridge (page scripts, the ipc scheme,
// request reading, the invoke key, the access decision, the router and the program's handler),
// against a bare WebKitGTK custom-scheme echo measured in the same run and process.
//
// Both pages run a batch of calls, one at a time or with several in flight, measure each call
// and report when the batch is done; an iteration is one batch. items_per_second is calls per
// second; median_ms the median latency of one call. BM_WeftOverBare alternates batches on both
// pages so that both see the same load, and reports their calls per second and the ratio.
// Needs an X display: tests/e2e/with-display build/bench/bridge/bench_bridge

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/panic.hpp"
#include "bridge/access_gate.hpp"
#include "bridge/command_bridge.hpp"
#include "linux_platform.hpp"
#include "program/run.hpp"
#include "shell/app.hpp"
#include "window/window_creation.hpp"

namespace {

constexpr int kCallsPerBatch = 200;

// The measuring loop both pages share; `call()` and `report(text)` differ.
constexpr const char* kBatchScript = R"js(
window.runBatch = async (total, concurrency) => {
  const latencies = [];
  let started = 0;
  const worker = async () => {
    while (started < total) {
      started++;
      const t0 = performance.now();
      await call();
      latencies.push(performance.now() - t0);
    }
  };
  const start = performance.now();
  await Promise.all(Array.from({ length: concurrency }, worker));
  const elapsed = performance.now() - start;
  latencies.sort((a, b) => a - b);
  report(JSON.stringify({ median: latencies[latencies.length >> 1], count: latencies.length, elapsed }));
};
)js";

std::string page(const std::string& call, const std::string& report) {
  return "<!DOCTYPE html><html><head><script>const call = " + call + "; const report = " + report + ";" + kBatchScript +
         "report('ready');</script></head><body></body></html>";
}

// What a page reported last; the loop turns until it arrives.
struct Reports {
  std::optional<std::string> last;

  std::string wait() {
    while (!last) g_main_context_iteration(nullptr, TRUE);
    std::string text = std::move(*last);
    last.reset();
    return text;
  }
};

void finish(WebKitURISchemeRequest* request, std::string body, const char* type) {
  const gsize length = body.size();
  GBytes* bytes = g_bytes_new(body.data(), length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The bare echo: a custom scheme whose handler answers a POST with its body, in a web context of
// its own. The page comes from a second scheme, so that its calls are cross-origin requests with
// custom headers, as the bridge's are.
class BareEcho {
 public:
  BareEcho() {
    context_ = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const char* scheme : {"echo", "echopage"}) {
      webkit_web_context_register_uri_scheme(context_, scheme, &BareEcho::on_request, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(&BareEcho::on_report), this);
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 200);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, "echopage://localhost/page");
    if (reports.wait() != "ready") keyloft::panic("the echo page did not start");
  }

  nlohmann::json run(int total, int concurrency) {
    const std::string script = "runBatch(" + std::to_string(total) + ", " + std::to_string(concurrency) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return nlohmann::json::parse(reports.wait());
  }

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "POST") {
      std::string body;
      if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
        char buffer[4096];
        gssize n;
        while ((n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) body.append(buffer, n);
        g_object_unref(stream);
      }
      finish(request, std::move(body), "application/json");
      return;
    }
    const std::string call =
        "() => fetch('echo://localhost/greet', { method: 'POST', body: JSON.stringify({ name: 'bench' }), headers: "
        "{ 'Content-Type': 'application/json', 'Weft-Callback': '1', 'Weft-Error': '2', 'Weft-Invoke-Key': 'k' } })"
        ".then((r) => r.json())";
    finish(request, page(call, "(text) => window.webkit.messageHandlers.bench.postMessage(text)"), "text/html");
  }

  static void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    static_cast<BareEcho*>(data)->reports.last = text;
    g_free(text);
  }

  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Reports reports;
};

// The shell on the Linux platform with the test variant's context: the bridge, its page
// scripts and the program's greet handler. The page comes from a "weft" scheme of its own.
class WeftGreet {
 public:
  WeftGreet() {
    platform_ = keyloft::unwrap(weft::platform::linux_gtk::LinuxPlatform::create());
    weft::shell::AppBuilder builder;
    builder.set_command_handler(&keyloft::handle_command);
    auto context = keyloft::context::make_application_context();
    context.config.app.windows.clear();
    app_ = std::make_shared<weft::shell::App>(std::move(builder), std::move(context), *platform_,
                                              std::vector<std::shared_ptr<weft::shell::Service>>{});
    weft::platform::WebEngineSettings engine;
    char folder[] = "/tmp/keyloft-bench-XXXXXX";
    if (!mkdtemp(folder)) keyloft::panic("no folder for the web engine's profile");
    profile_folder() = folder;  // a profile of its own, as the program has; removed at the end
    engine.data_directory = folder;
    keyloft::unwrap(platform_->configure_web_engine(engine));
    platform_->register_scheme("weft", [](weft::platform::SchemeRequest, weft::platform::SchemeResponder respond) {
      weft::platform::SchemeResponse response;
      response.headers = {{"Content-Type", "text/html"}};
      response.body = page("() => window.__WEFT_INTERNALS__.invoke('greet', { name: 'bench' })",
                           "(text) => window.ipc.postMessage(text)");
      respond(std::move(response));
    });
    weft::bridge::install_command_bridge(app_, weft::bridge::authority_gate(app_->context().authority),
                                         "weft://localhost/");
    // Reports come over the engine message channel (the bench does not use the fallback road).
    app_->set_page_message_handler([this](const weft::shell::App::WebviewIdentity&, const std::string&,
                                          const std::string& text) { reports_.last = text; });
    keyloft::context::WindowDefinition window;
    window.label = "main";
    window.url = keyloft::context::classify_url("bench.html");
    window.width = 300;
    window.height = 200;
    keyloft::unwrap(weft::window::create_window(app_, window));
    if (reports_.wait() != "ready") keyloft::panic("the bridge page did not start");
  }

  static std::string& profile_folder() {
    static std::string folder;
    return folder;
  }

  nlohmann::json run(int total, int concurrency) {
    app_->evaluate_script("main", "runBatch(" + std::to_string(total) + ", " + std::to_string(concurrency) + ")");
    return nlohmann::json::parse(reports_.wait());
  }

 private:
  std::unique_ptr<weft::platform::linux_gtk::LinuxPlatform> platform_;
  weft::shell::AppHandle app_;
  Reports reports_;
};

template <class Page>
Page& page_instance() {
  static Page* instance = new Page();  // lives for the whole run; the engine outlives main's return
  return *instance;
}

template <class Page>
void round_trips(benchmark::State& state) {
  Page& target = page_instance<Page>();
  const int concurrency = static_cast<int>(state.range(0));
  target.run(20, concurrency);  // warm up
  std::vector<double> medians;
  for (auto _ : state) {
    const nlohmann::json batch = target.run(kCallsPerBatch, concurrency);
    medians.push_back(batch["median"].get<double>());
  }
  std::sort(medians.begin(), medians.end());
  state.SetItemsProcessed(state.iterations() * kCallsPerBatch);
  state.counters["median_ms"] = medians[medians.size() / 2];
}

// Batches on both pages in turn, so that both see the same load on the machine; the counters
// are each page's calls per second over all its batches, and their ratio.
void BM_WeftOverBare(benchmark::State& state) {
  BareEcho& bare = page_instance<BareEcho>();
  WeftGreet& weft = page_instance<WeftGreet>();
  const int concurrency = static_cast<int>(state.range(0));
  bare.run(20, concurrency);
  weft.run(20, concurrency);
  double bare_ms = 0, weft_ms = 0;
  for (auto _ : state) {
    bare_ms += bare.run(kCallsPerBatch, concurrency)["elapsed"].get<double>();
    weft_ms += weft.run(kCallsPerBatch, concurrency)["elapsed"].get<double>();
  }
  const double calls = static_cast<double>(state.iterations()) * kCallsPerBatch;
  state.counters["bare_calls_per_s"] = calls / (bare_ms / 1000);
  state.counters["weft_calls_per_s"] = calls / (weft_ms / 1000);
  state.counters["weft_over_bare"] = bare_ms / weft_ms;
}

void BM_BareEcho(benchmark::State& state) { round_trips<BareEcho>(state); }
void BM_WeftGreet(benchmark::State& state) { round_trips<WeftGreet>(state); }

BENCHMARK(BM_BareEcho)->ArgName("in_flight")->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeftGreet)->ArgName("in_flight")->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeftOverBare)->ArgName("in_flight")->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  keyloft::set_current_thread_name("main");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  if (!WeftGreet::profile_folder().empty()) std::filesystem::remove_all(WeftGreet::profile_folder(), ignored);
  std::_Exit(0);
}
