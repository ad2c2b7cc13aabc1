#include "linux_platform.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <variant>

#include "frame_extents.hpp"
#include "gdk_monitors.hpp"
#include "glib_main_loop.hpp"
#include "gobject_ptr.hpp"
#include "gtk_window.hpp"
#include "platform/web_engine_profile.hpp"
#include "spare_web_process.hpp"
#include "web_process/frame_channel_messages.hpp"
#include "webkit_webview.hpp"
#include "x_errors.hpp"

namespace weft::platform::linux_gtk {

struct SchemeEntry {
  LinuxPlatform* platform;
  SchemeHandler handler;
};

// The web context is made when the first web view needs it, so that a process that never shows
// a page (a second launch handing over) starts no engine and writes no profile.
struct LinuxPlatform::Engine {
  GObjectPtr<WebKitWebContext> context;
  // The program's own pages: the same profile, web processes of their own (see own_pages_context).
  GObjectPtr<WebKitWebContext> own_pages;
  std::optional<WebEngineSettings> settings;
  std::map<std::string, std::unique_ptr<SchemeEntry>> schemes;
  std::shared_ptr<const NavigationPolicy> navigation_policy;  // shared with every web view
  SpareWebProcess spare;  // started with the first web view, for the next one
  guint trim_timer = 0;   // gives the heap back once the windows made lately have settled

  ~Engine() {
    if (trim_timer) g_source_remove(trim_timer);
  }
};

namespace {

// A window's web view and its first page leave much of what they allocated free in the heap;
// this long after the last web view was made, the free pages go back to the system.
constexpr guint kTrimAfterSeconds = 5;

// Two kinds of engine process run under a small memory limit: the web processes of the program's
// own pages (the splash card, whose window stays hidden for the program's life once the course has
// loaded) and the network process. Past a threshold a process releases what it can spare (caches,
// garbage, and the free pages of its heap, which the network process otherwise keeps: about
// 15 MiB once a course page has loaded, from its TLS connections) once, and again only after it
// has come back under the lower threshold; nothing is killed. The web processes of other pages
// keep the engine's defaults.
constexpr unsigned kSmallProcessMemoryLimitMiB = 128;
constexpr double kSmallProcessConservativeThreshold = 0.2;  // 26 MiB: a network process past a course page's load
constexpr double kSmallProcessStrictThreshold = 0.3;        // 38 MiB: a hidden splash card is above it
// Each check reads the process's memory map (about 12 ms of CPU for a network or web process), so
// it comes as seldom as the engine's default: what a process has to give back goes within 30 s.
constexpr double kSmallProcessPollSeconds = 30;

struct MemorySettingsDeleter {
  void operator()(WebKitMemoryPressureSettings* settings) const { webkit_memory_pressure_settings_free(settings); }
};
using MemorySettingsPtr = std::unique_ptr<WebKitMemoryPressureSettings, MemorySettingsDeleter>;

// The engine's memory-pressure settings for those processes (the engine copies what it is given).
MemorySettingsPtr small_process_memory_settings() {
  MemorySettingsPtr memory(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(memory.get(), kSmallProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(memory.get(), kSmallProcessConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(memory.get(), kSmallProcessStrictThreshold);
  webkit_memory_pressure_settings_set_poll_interval(memory.get(), kSmallProcessPollSeconds);
  return memory;
}

// A body is read at once up to this size; a larger one goes on in pieces of kBodyPiece bytes,
// one read per turn of the main loop.
constexpr size_t kBodyReadAtOnce = 64 * 1024;
constexpr size_t kBodyPiece = 4 * 1024 * 1024;

// One body being read from the engine's stream. It keeps the request, whose data the stream
// reads, until the body is complete.
struct BodyRead {
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  RequestBody body;
  size_t filled = 0;  // bytes of the last piece read so far
  BodyDone done;

  std::vector<uint8_t>& last() { return body.pieces.back(); }
  void add_piece(size_t size) {
    body.pieces.emplace_back(size);
    filled = 0;
  }
  void complete() {
    last().resize(filled);
    if (body.pieces.size() > 1 && body.pieces.back().empty()) body.pieces.pop_back();
    stream = {};
    done(std::move(body));
  }
  void fail(GError* error) {
    std::string text = error && error->message ? error->message : "the request body could not be read";
    if (error) g_error_free(error);
    stream = {};
    done(weft::fail(std::move(text)));
  }
};

void continue_body_read(std::unique_ptr<BodyRead> read);

void on_body_piece(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n < 0) return read->fail(error);
  if (n == 0) return read->complete();
  read->filled += static_cast<size_t>(n);
  continue_body_read(std::move(read));
}

// The next read of a large body, answered in a later turn of the main loop. The engine's body
// stream can be polled, so each piece is copied on the main thread, one piece per turn, with
// the loop's other work in between.
void continue_body_read(std::unique_ptr<BodyRead> read) {
  if (read->filled == read->last().size()) read->add_piece(kBodyPiece);
  auto& piece = read->last();
  uint8_t* into = piece.data() + read->filled;
  const size_t room = piece.size() - read->filled;
  GInputStream* stream = read->stream.get();
  g_input_stream_read_async(stream, into, room, G_PRIORITY_DEFAULT, nullptr, &on_body_piece, read.release());
}

void read_body(GObjectPtr<WebKitURISchemeRequest> request, BodyDone done) {
  auto read = std::make_unique<BodyRead>();
  read->stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request.get()));
  read->request = std::move(request);
  read->done = std::move(done);
  if (!read->stream) return read->done(RequestBody());

  // A small body, as almost every call has, is read before the handler goes on, through a
  // buffer on the stack into a piece of its own size: a call's body is a few dozen bytes, and a
  // 64 KiB piece for each would be cleared and given back to the allocator on every call.
  read->add_piece(0);
  uint8_t buffer[8 * 1024];
  while (read->filled < kBodyReadAtOnce) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(read->stream.get(), buffer, std::min(sizeof buffer, kBodyReadAtOnce - read->filled),
                                         nullptr, &error);
    if (n < 0) return read->fail(error);
    if (n == 0) return read->complete();
    read->last().insert(read->last().end(), buffer, buffer + n);
    read->filled += static_cast<size_t>(n);
  }
  continue_body_read(std::move(read));
}

// The body moves into the stream as it is, text or bytes: the engine reads it from there.
GBytes* bytes_owning(SchemeBody body) {
  return std::visit(
      [](auto&& storage) {
        using Storage = std::decay_t<decltype(storage)>;
        auto* owned = new Storage(std::move(storage));
        return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                          [](gpointer data) { delete static_cast<Storage*>(data); }, owned);
      },
      std::move(body.storage()));
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  const gsize length = response.body.size();
  GBytes* bytes = bytes_owning(std::move(response.body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership of headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  SchemeRequest incoming;
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request))
    incoming.webview_id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(view), kWebViewIdKey)));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method ? method : "GET";
  incoming.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) incoming.headers.emplace_back(name, value);
  }
  auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
  // Read only when the handler asks (see SchemeRequest::body_reader); the engine's body call
  // crashes on Blob-backed bodies, so it must never run for a request nobody vouched for.
  incoming.body_reader = [held](BodyDone done) { read_body(held, std::move(done)); };
  MainLoop* loop = &entry->platform->main_loop();
  SchemeResponder respond = [held, loop](SchemeResponse response) mutable {
    if (loop->is_main_thread()) {
      finish(held.get(), std::move(response));
    } else {
      loop->post([held, response = std::move(response)]() mutable { finish(held.get(), std::move(response)); });
    }
  };
  entry->handler(std::move(incoming), std::move(respond));
}

}  // namespace

LinuxPlatform::LinuxPlatform() : engine_(std::make_unique<Engine>()) {}

LinuxPlatform::~LinuxPlatform() = default;

weft::Result<std::unique_ptr<LinuxPlatform>> LinuxPlatform::create() {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return weft::fail("failed to initialize GTK: no X display could be opened");
  // An X error fails the request that caused it, never the whole program.
  keep_x_errors_from_ending_the_process(gdk_display_get_default());
  std::unique_ptr<LinuxPlatform> platform(new LinuxPlatform());
  platform->loop_ = std::make_unique<GlibMainLoop>();
  return platform;
}

MainLoop& LinuxPlatform::main_loop() { return *loop_; }

std::vector<MonitorInfo> LinuxPlatform::monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) out.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<MonitorInfo> LinuxPlatform::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

FrameExtents LinuxPlatform::decorated_frame_extents() {
  if (!frame_extents_) frame_extents_ = query_decorated_frame_extents(gdk_display_get_default()).value_or(FrameExtents{});
  return *frame_extents_;
}

std::optional<PhysicalPosition> LinuxPlatform::cursor_position() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  if (!screen) return std::nullopt;
  // GDK reports application pixels; the pointer's monitor gives the scale.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y);
  const int s = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * s, y * s};
}

weft::Result<void> LinuxPlatform::configure_web_engine(const WebEngineSettings& settings) {
  if (engine_->context) return weft::fail("the web engine is running already");
  engine_->settings = settings;
  return {};
}

namespace {

void register_with_context(WebKitWebContext* context, const std::string& scheme, SchemeEntry* entry) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_scheme_request, entry, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// The folder of the web-process extension: beside the program, else where the build put it.
std::string web_process_extension_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = program.parent_path() / frame_channel::kExtensionFolder;
    if (std::filesystem::exists(beside / frame_channel::kExtensionFile, error)) return beside.string();
  }
  return KEYLOFT_WEB_PROCESS_EXTENSION_DIR;
}

GObjectPtr<WebKitWebContext> with_extension(GObjectPtr<WebKitWebContext> context) {
  webkit_web_context_set_web_extensions_directory(context.get(), web_process_extension_folder().c_str());
  return context;
}

// A persistent profile in its subfolder of the configured data folder; without a data folder
// (benchmarks, small tools) an ephemeral context that keeps no data at all. Either way the web
// processes load the extension that gives every frame the engine message bridge.
GObjectPtr<WebKitWebContext> make_web_context(const std::optional<WebEngineSettings>& settings) {
  if (!settings || settings->data_directory.empty())
    return with_extension(GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral()));
  const std::filesystem::path profile = settings->data_directory / kWebEngineProfileFolder;
  const std::string base = profile.string();
  const std::string cache = (profile / "cache").string();
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data));
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
  const std::string cookie_file = (profile / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);
  return with_extension(std::move(context));
}

}  // namespace

WebKitWebContext* LinuxPlatform::web_context() {
  if (!engine_->context) {
    // Applies to the network processes started from now on: the first starts with the first page.
    webkit_website_data_manager_set_memory_pressure_settings(small_process_memory_settings().get());
    engine_->context = make_web_context(engine_->settings);
    for (const auto& [scheme, entry] : engine_->schemes) register_with_context(engine_->context.get(), scheme, entry.get());
  }
  return engine_->context.get();
}

// A second context on the first one's profile (one website data manager: the same folder,
// cookies and storage, and the same network process) whose web processes serve only the
// program's own pages, under their own memory limit.
WebKitWebContext* LinuxPlatform::own_pages_context() {
  if (!engine_->own_pages) {
    const MemorySettingsPtr memory = small_process_memory_settings();
    engine_->own_pages = with_extension(GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", webkit_web_context_get_website_data_manager(web_context()),
                     "memory-pressure-settings", memory.get(), nullptr))));
    for (const auto& [scheme, entry] : engine_->schemes) register_with_context(engine_->own_pages.get(), scheme, entry.get());
  }
  return engine_->own_pages.get();
}

void LinuxPlatform::register_scheme(const std::string& scheme, SchemeHandler handler) {
  auto entry = std::make_unique<SchemeEntry>(SchemeEntry{this, std::move(handler)});
  for (const auto* context : {&engine_->context, &engine_->own_pages})
    if (*context) register_with_context(context->get(), scheme, entry.get());
  engine_->schemes[scheme] = std::move(entry);
}

void LinuxPlatform::set_navigation_policy(NavigationPolicy policy) {
  engine_->navigation_policy = std::make_shared<const NavigationPolicy>(std::move(policy));
}

void LinuxPlatform::trim_heap_later() {
  if (engine_->trim_timer) g_source_remove(engine_->trim_timer);
  engine_->trim_timer = g_timeout_add_seconds(
      kTrimAfterSeconds,
      [](gpointer data) -> gboolean {
        static_cast<Engine*>(data)->trim_timer = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      engine_.get());
}

weft::Result<std::unique_ptr<NativeWindow>> LinuxPlatform::create_window(const WindowAttributes& attributes,
                                                                           WindowCallbacks callbacks) {
  if (auto fits = GtkNativeWindow::check_title(attributes.title); !fits)
    return weft::fail("failed to create window: " + fits.error().message);
  auto window = std::make_unique<GtkNativeWindow>(attributes, std::move(callbacks));
  if (!window->widget()) return weft::fail("failed to create window");
  return std::unique_ptr<NativeWindow>(std::move(window));
}

weft::Result<std::unique_ptr<WebView>> LinuxPlatform::create_webview(NativeWindow& window,
                                                                       const WebViewAttributes& attributes,
                                                                       WebViewCallbacks callbacks) {
  auto* gtk = dynamic_cast<GtkNativeWindow*>(&window);
  if (!gtk || !gtk->widget()) return weft::fail("failed to create webview: the window is gone");
  std::vector<std::string> accepted_hosts;
  if (engine_->settings) accepted_hosts = engine_->settings->accepted_certificate_hosts;
  // Another page in the shared session takes the process started while the first page loaded.
  const bool shared_session = !attributes.incognito && !attributes.proxy_url;
  WebKitWebView* related = shared_session && !attributes.own_page ? engine_->spare.view() : nullptr;
  WebKitWebContext* context = attributes.own_page ? own_pages_context() : web_context();
  auto view = std::make_unique<WebKitNativeWebView>(context, *gtk, attributes, std::move(callbacks),
                                                    std::move(accepted_hosts), related);
  view->set_navigation_policy(engine_->navigation_policy);
  if (related) engine_->spare.taken_by(view->engine_view());
  // The first web view's process is on its way: the next one starts beside it.
  engine_->spare.start(web_context(), engine_->settings ? engine_->settings->preconnect_origins
                                                        : std::vector<std::string>{});
  trim_heap_later();
  return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace weft::platform::linux_gtk
