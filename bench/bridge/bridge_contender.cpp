// One contender of the bridge benchmark, alone in its process: a page that makes calls to the
// host, one at a time or with several in flight, in samples of a fixed number of calls. The host
// times each sample with its own monotonic clock, from the moment it asks the page to start to
// the moment the page reports that the last call has settled, and prints one JSON line per
// setting of calls in flight. bench/bridge/run_rounds.py starts the contenders in alternating
// rounds and compares them.
//
// Contenders:
//   echo   a bare WebKitGTK custom scheme whose handler answers a POST with its body; the page
//          posts with the same four custom headers the bridge sends, cross-origin as the bridge's
//          requests are
//   bound  a bare web view with a bound function: the page posts a JSON text over a script
//          message handler, the host answers by evaluating a script that settles the promise
//   greet  "greet" through the whole bridge: page scripts, the ipc scheme, request reading, the
//          invoke key, the access decision, the router and the program's handler
//   echo-window-callbacks  the bare echo with the two one-shot callbacks that the bridge's invoke
//          defines as window properties and deletes, and nothing else of the bridge
// and two that split the difference between greet and echo:
//   greet-fetch  the greet page's own fetch of the request the bridge script would make (the
//                invoke key rendered into the page): the host side of the bridge without its
//                page side
//   greet-fetch-window-callbacks  greet-fetch with the invoke's two window-property callbacks
//   shell-echo   the echo scheme registered on the shell's platform, called from the shell's web
//                view with its page scripts: the shell's web view and engine settings without
//                the bridge
//   shell-echo-ephemeral  the same without a profile on disk (an ephemeral web context, as the
//                         bare contenders have)
// Each JSON line also gives, per sample, the CPU time in microseconds that the host, the web
// process and the network process used (from the threads' schedstat), which the machine's load
// disturbs less than the wall time.
//
// The page is a document of a custom scheme of the contender's own, or, with --page-origin, an
// https page on a loopback site that serves the page it is asked for (bench/bridge/run_rounds.py
// runs one for "course.localhost" with a self-signed certificate, which every contender accepts for
// that host only): the road of the course page, whose calls are cross-origin.
//
// Usage (needs an X display):
//   tests/e2e/with-display build/bench/bridge/bench_bridge_contender greet --in-flight 1,16
//       --samples 5 --calls 200 [--page-origin https://course.localhost:PORT]  (one line)

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/panic.hpp"
#include "program/context/application_context.hpp"
#include "bridge/access_gate.hpp"
#include "bridge/command_bridge.hpp"
#include "linux_platform.hpp"
#include "common/process_table.hpp"
#include "program/run.hpp"
#include "shell/app.hpp"
#include "window/window_creation.hpp"

namespace {

// The measuring loop every page shares; `call()` and `report(text)` differ.
constexpr const char* kBatchScript = R"js(
window.runBatch = async (total, concurrency) => {
  let started = 0;
  const worker = async () => {
    while (started < total) {
      started++;
      await call();
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
  report('done');
};
)js";

std::string page(const std::string& setup, const std::string& call, const std::string& report) {
  return "<!DOCTYPE html><html><head><script>" + setup + "const call = " + call + "; const report = " + report +
         ";" + kBatchScript + "report('ready');</script></head><body></body></html>";
}

constexpr const char* kRemoteHost = "course.localhost";

// The address at which the loopback site of `origin` serves `html` as its page.
std::string remote_page_url(const std::string& origin, const std::string& html) {
  char* escaped = g_uri_escape_string(html.c_str(), nullptr, FALSE);
  std::string url = origin + "/bench?html=" + escaped;
  g_free(escaped);
  return url;
}

// The loopback site's self-signed certificate, accepted for its host only, then the page again.
gboolean accept_remote_certificate(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                   gpointer) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const bool ours = parsed && g_uri_get_host(parsed) && std::string_view(g_uri_get_host(parsed)) == kRemoteHost;
  if (parsed) g_uri_unref(parsed);
  if (!ours) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, kRemoteHost);
  webkit_web_view_load_uri(view, uri);
  return TRUE;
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

std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::string out = text;
  g_free(text);
  return out;
}

class Contender {
 public:
  virtual ~Contender() = default;
  virtual void start_batch(int total, int concurrency) = 0;
  Reports reports;
};

// A bare web view in a web context of its own, on a page served from the "benchpage" scheme or
// from the loopback site of `page_origin`.
class BareView : public Contender {
 public:
  BareView(std::string page_html, const std::string& page_origin) : page_(std::move(page_html)) {
    context_ = webkit_web_context_new_ephemeral();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const char* scheme : {"echo", "benchpage"}) {
      webkit_web_context_register_uri_scheme(context_, scheme, &BareView::on_request, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    content_ = webkit_user_content_manager_new();
    g_signal_connect(content_, "script-message-received::bench", G_CALLBACK(&BareView::on_report), this);
    webkit_user_content_manager_register_script_message_handler(content_, "bench");
    g_signal_connect(content_, "script-message-received::bound", G_CALLBACK(&BareView::on_bound_call), this);
    webkit_user_content_manager_register_script_message_handler(content_, "bound");
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 200);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&accept_remote_certificate), nullptr);
    webkit_web_view_load_uri(view_, page_origin.empty() ? "benchpage://localhost/page"
                                                        : remote_page_url(page_origin, page_).c_str());
    if (reports.wait() != "ready") weft::panic("the bare page did not start");
  }

  void start_batch(int total, int concurrency) override {
    const std::string script = "runBatch(" + std::to_string(total) + ", " + std::to_string(concurrency) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<BareView*>(data);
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
    finish(request, self->page_, "text/html");
  }

  static void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    static_cast<BareView*>(data)->reports.last = message_text(result);
  }

  // The bound function: {id, args} in, the settling script out, as small web-view libraries do.
  static void on_bound_call(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<BareView*>(data);
    const auto call = nlohmann::json::parse(message_text(result));
    const std::string value = "Hello, " + call["args"][0].get<std::string>() + "! You've been greeted from C++!";
    const std::string script = "window.__settle(" + std::to_string(call["id"].get<int>()) + ", " +
                               nlohmann::json(value).dump() + ")";
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  std::string page_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

constexpr const char* kBareReport = "(text) => window.webkit.messageHandlers.bench.postMessage(text)";

std::unique_ptr<Contender> make_echo(const std::string& page_origin) {
  const std::string call =
      "() => fetch('echo://localhost/greet', { method: 'POST', body: JSON.stringify({ name: 'bench' }), headers: "
      "{ 'Content-Type': 'application/json', 'Weft-Callback': '1', 'Weft-Error': '2', 'Weft-Invoke-Key': 'k' } })"
      ".then((r) => r.json())";
  return std::make_unique<BareView>(page("", call, kBareReport), page_origin);
}

// The bare echo with the page-side bookkeeping the bridge's invoke does: a success and an error
// callback defined as window properties "_" + a random id, the one called deleting itself and
// the other. Against the plain echo it shows what those window properties cost in this engine.
// The invoke's two one-shot callbacks as window properties around a fetch of `url` with the
// invoke key `key`.
constexpr const char* kWindowCallbacks =
    "const ids = new Uint32Array(1);"
    "const define = (fn) => { const id = crypto.getRandomValues(ids)[0];"
    " Object.defineProperty(window, '_' + id, { value: (v) => { delete window['_' + id]; fn(v); },"
    " writable: false, configurable: true }); return id; };";

std::string fetch_with_window_callbacks(const std::string& url, const std::string& key) {
  return "() => new Promise((resolve, reject) => {"
         " const ok = define((v) => { resolve(v); delete window['_' + failed]; });"
         " const failed = define((e) => { reject(e); delete window['_' + ok]; });"
         " fetch('" + url + "', { method: 'POST', body: JSON.stringify({ name: 'bench' }), headers:"
         " { 'Content-Type': 'application/json', 'Weft-Callback': String(ok), 'Weft-Error': String(failed),"
         " 'Weft-Invoke-Key': " + key + " } }).then((r) => r.json()).then((v) => window['_' + ok](v)); })";
}

std::unique_ptr<Contender> make_echo_window_callbacks(const std::string& page_origin) {
  return std::make_unique<BareView>(
      page(kWindowCallbacks, fetch_with_window_callbacks("echo://localhost/greet", "'k'"), kBareReport), page_origin);
}

std::unique_ptr<Contender> make_bound(const std::string& page_origin) {
  const std::string setup =
      "const pending = new Map(); let nextId = 0;"
      "window.__settle = (id, value) => { const resolve = pending.get(id); pending.delete(id); resolve(value); };";
  const std::string call =
      "() => new Promise((resolve) => { const id = nextId++; pending.set(id, resolve);"
      " window.webkit.messageHandlers.bound.postMessage(JSON.stringify({ id, args: ['bench'] })); })";
  return std::make_unique<BareView>(page(setup, call, kBareReport), page_origin);
}

// The shell on the Linux platform with the test variant's context: the bridge, its page scripts
// and the program's greet handler. The page comes from a "weft" scheme of its own.
class WeftGreet : public Contender {
 public:
  enum class Call { Invoke, RawFetch, RawFetchWindowCallbacks, ShellEcho };

  WeftGreet(Call how, bool persistent_profile, const std::string& page_origin)
      : label_(page_origin.empty() ? "main" : "remoteWebview") {
    platform_ = weft::unwrap(weft::platform::linux_gtk::LinuxPlatform::create());
    weft::shell::AppBuilder builder;
    builder.set_command_handler(&keyloft::handle_command);
    auto context = keyloft::context::make_application_context();
    context.config.app.windows.clear();
    app_ = std::make_shared<weft::shell::App>(std::move(builder), std::move(context), *platform_,
                                              std::vector<std::shared_ptr<weft::shell::Service>>{});
    weft::platform::WebEngineSettings engine;
    if (persistent_profile) {
      char folder[] = "/tmp/keyloft-bench-XXXXXX";
      if (!mkdtemp(folder)) weft::panic("no folder for the web engine's profile");
      profile_folder_ = folder;  // a profile of its own, as the program has; removed at the end
      engine.data_directory = folder;
    }
    if (!page_origin.empty()) engine.accepted_certificate_hosts = {kRemoteHost};
    weft::unwrap(platform_->configure_web_engine(engine));
    std::string setup;
    std::string call = "() => window.__WEFT_INTERNALS__.invoke('greet', { name: 'bench' })";
    if (how == Call::RawFetchWindowCallbacks) {
      setup = kWindowCallbacks;
      call = fetch_with_window_callbacks("ipc://localhost/greet", nlohmann::json(app_->invoke_key()).dump());
    } else if (how != Call::Invoke) {
      // The same request as the bridge script makes, without the page side of the bridge.
      call = std::string("() => fetch('") + (how == Call::RawFetch ? "ipc" : "echo") +
             "://localhost/greet', { method: 'POST', body: JSON.stringify({ name: 'bench' }), headers: "
             "{ 'Content-Type': 'application/json', 'Weft-Callback': '1', 'Weft-Error': '2', 'Weft-Invoke-Key': " +
             nlohmann::json(app_->invoke_key()).dump() + " } }).then((r) => r.json())";
    }
    const std::string html = page(setup, call, "(text) => window.ipc.postMessage(text)");
    platform_->register_scheme("weft", [html](weft::platform::SchemeRequest, weft::platform::SchemeResponder respond) {
      weft::platform::SchemeResponse response;
      response.headers = {{"Content-Type", "text/html"}};
      response.body = html;
      respond(std::move(response));
    });
    platform_->register_scheme("echo", [](weft::platform::SchemeRequest request, weft::platform::SchemeResponder respond) {
      request.read_body([respond](weft::Result<weft::platform::RequestBody> body) {
        weft::platform::SchemeResponse response;
        response.headers = {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}};
        if (body) response.body = body->take_joined();
        respond(std::move(response));
      });
    });
    weft::bridge::install_command_bridge(app_, weft::bridge::authority_gate(app_->context().authority),
                                         "weft://localhost/");
    // Reports come over the engine message channel (the bench does not use the fallback road).
    app_->set_page_message_handler([this](const weft::shell::App::WebviewIdentity&,
                                          const weft::platform::PostedMessage& posted) { reports.last = std::string(posted.text.view()); });
    // The local road's page is the program's own kind (label "main"); the remote road's is the
    // course window's.
    weft::context::WindowDefinition window;
    window.label = label_;
    window.url = weft::context::classify_url(page_origin.empty() ? "bench.html" : remote_page_url(page_origin, html));
    window.width = 300;
    window.height = 200;
    weft::unwrap(weft::window::create_window(app_, window));
    if (reports.wait() != "ready") weft::panic("the bridge page did not start");
  }

  ~WeftGreet() override {
    std::error_code ignored;
    if (!profile_folder_.empty()) std::filesystem::remove_all(profile_folder_, ignored);
  }

  void start_batch(int total, int concurrency) override {
    app_->evaluate_script(label_, "runBatch(" + std::to_string(total) + ", " + std::to_string(concurrency) + ")");
  }

 private:
  std::string label_;
  std::unique_ptr<weft::platform::linux_gtk::LinuxPlatform> platform_;
  weft::shell::AppHandle app_;
  std::string profile_folder_;
};

// CPU time that this process and the engine's processes below it have used, in nanoseconds, by
// process kind: "host", "web" (WebKitWebProcess), "network" (WebKitNetworkProcess) and "other".
// Read from every thread's schedstat, so it does not depend on the machine's load the way wall
// time does.
std::map<std::string, uint64_t> cpu_ns_by_process() {
  namespace fs = std::filesystem;
  const pid_t self = getpid();
  const auto table = weft::bench::process_table();
  std::error_code ec;
  std::map<std::string, uint64_t> out;
  for (const auto& [pid, process] : table) {
    if (!weft::bench::descends_from(table, pid, self)) continue;
    const std::string& comm = process.name;
    const std::string kind = pid == self                            ? "host"
                             : comm.starts_with("WebKitWebProces")  ? "web"
                             : comm.starts_with("WebKitNetworkPr")  ? "network"
                                                                    : "other";
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream schedstat(task.path() / "schedstat");
      uint64_t run_ns = 0;
      if (schedstat >> run_ns) out[kind] += run_ns;
    }
  }
  return out;
}

struct Sample {
  double elapsed_ms = 0;
  std::map<std::string, uint64_t> cpu_ns;
};

// One sample: `calls` calls with `in_flight` in flight, timed on the host's monotonic clock.
Sample take_sample(Contender& contender, int calls, int in_flight) {
  const auto cpu_before = cpu_ns_by_process();
  const gint64 start = g_get_monotonic_time();
  contender.start_batch(calls, in_flight);
  if (contender.reports.wait() != "done") weft::panic("the page reported something else than the batch's end");
  Sample sample;
  sample.elapsed_ms = static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
  for (const auto& [kind, ns] : cpu_ns_by_process()) sample.cpu_ns[kind] = ns - (cpu_before.count(kind) ? cpu_before.at(kind) : 0);
  return sample;
}

std::vector<int> parse_list(const std::string& text) {
  std::vector<int> out;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    out.push_back(std::stoi(text.substr(at, comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  weft::set_current_thread_name("main");
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s echo|echo-window-callbacks|bound|greet|greet-fetch[-window-callbacks]|shell-echo|shell-echo-ephemeral"
                 " [--in-flight 1,16]"
                 " [--samples 5] [--calls 200] [--page-origin https://course.localhost:PORT]\n",
                 argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  std::vector<int> in_flight = {1, 16};
  int samples = 5;
  int calls = 200;
  std::string page_origin;  // empty: the page of the contender's own scheme
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--in-flight") in_flight = parse_list(argv[i + 1]);
    else if (option == "--samples") samples = std::stoi(argv[i + 1]);
    else if (option == "--calls") calls = std::stoi(argv[i + 1]);
    else if (option == "--page-origin") page_origin = argv[i + 1];
  }
  std::unique_ptr<Contender> contender;
  if (name == "echo" || name == "echo-window-callbacks" || name == "bound") {  // the shell's platform opens the display itself, on the X11 backend
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
  }
  using Call = WeftGreet::Call;
  if (name == "echo") contender = make_echo(page_origin);
  else if (name == "echo-window-callbacks") contender = make_echo_window_callbacks(page_origin);
  else if (name == "bound") contender = make_bound(page_origin);
  else if (name == "greet") contender = std::make_unique<WeftGreet>(Call::Invoke, true, page_origin);
  else if (name == "greet-fetch") contender = std::make_unique<WeftGreet>(Call::RawFetch, true, page_origin);
  else if (name == "greet-fetch-window-callbacks")
    contender = std::make_unique<WeftGreet>(Call::RawFetchWindowCallbacks, true, page_origin);
  else if (name == "shell-echo") contender = std::make_unique<WeftGreet>(Call::ShellEcho, true, page_origin);
  else if (name == "shell-echo-ephemeral") contender = std::make_unique<WeftGreet>(Call::ShellEcho, false, page_origin);
  else weft::panic("unknown contender " + name);

  for (const int n : in_flight) {
    take_sample(*contender, calls / 4, n);  // warm up
    nlohmann::json line = {{"contender", name}, {"in_flight", n}, {"calls", calls},
                           {"elapsed_ms", nlohmann::json::array()}, {"cpu_us", nlohmann::json::array()}};
    for (int s = 0; s < samples; ++s) {
      const Sample sample = take_sample(*contender, calls, n);
      line["elapsed_ms"].push_back(sample.elapsed_ms);
      nlohmann::json cpu = nlohmann::json::object();
      for (const auto& [kind, ns] : sample.cpu_ns) cpu[kind] = static_cast<double>(ns) / 1000.0;
      line["cpu_us"].push_back(cpu);
    }
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
  }
  contender.reset();
  std::_Exit(0);  // the engine's processes outlive an orderly return
}
