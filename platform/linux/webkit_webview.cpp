#include "webkit_webview.hpp"

#include <atomic>

#include "gobject_ptr.hpp"

namespace weft::platform::linux_gtk {

namespace {
std::atomic<uint64_t> g_next_webview_id{1};
constexpr const char* kMessageChannel = "ipc";

// The engine message bridge, ahead of every other script: window.ipc.postMessage hands a text
// to the host message channel. The handler and its function are taken before the page's own
// scripts can replace them.
constexpr const char* kEngineMessageBridge = R"js((function () {
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage;
  const apply = Reflect.apply;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: (message) => apply(post, handler, [message]) }),
  });
})();)js";

void add_document_start_script(WebKitUserContentManager* manager, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}
}  // namespace

WebKitNativeWebView::WebKitNativeWebView(WebKitWebContext* context, GtkWindow* window, const WebViewAttributes& a,
                                         WebViewCallbacks callbacks, std::vector<std::string> accepted_hosts)
    : id_(g_next_webview_id++), context_(context), content_manager_(webkit_user_content_manager_new()),
      callbacks_(std::move(callbacks)), accepted_certificate_hosts_(std::move(accepted_hosts)) {
  add_document_start_script(content_manager_, kEngineMessageBridge);
  for (const auto& source : a.document_start_scripts) add_document_start_script(content_manager_, source.c_str());
  g_signal_connect(content_manager_, (std::string("script-message-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(&WebKitNativeWebView::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_manager_, kMessageChannel);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_manager_, nullptr));
  g_object_set_data(G_OBJECT(view_), kWebViewIdKey, reinterpret_cast<gpointer>(static_cast<uintptr_t>(id_)));

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, a.devtools);
  webkit_settings_set_enable_javascript(settings, a.javascript_enabled);
  if (a.user_agent) webkit_settings_set_user_agent(settings, a.user_agent->c_str());
  if (a.background_color) {
    const auto& c = *a.background_color;
    GdkRGBA rgba{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
  }
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WebKitNativeWebView::on_tls_error), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(&WebKitNativeWebView::on_destroy), this);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  if (a.visible) gtk_widget_show(GTK_WIDGET(view_));
  if (!a.url.empty()) load_url(a.url);
}

WebKitNativeWebView::~WebKitNativeWebView() {
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(view_));
  }
  g_object_unref(content_manager_);
}

void WebKitNativeWebView::on_destroy(GtkWidget*, gpointer data) { static_cast<WebKitNativeWebView*>(data)->view_ = nullptr; }

void WebKitNativeWebView::load_url(const std::string& url) {
  if (view_) webkit_web_view_load_uri(view_, url.c_str());
}

std::string WebKitNativeWebView::url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void WebKitNativeWebView::evaluate_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebKitNativeWebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  if (!self->callbacks_.message_posted) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;  // the page side only ever posts strings
  GCharPtr text(jsc_value_to_string(value));
  self->callbacks_.message_posted(text.get());
}

gboolean WebKitNativeWebView::on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                           GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FALSE;
  const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  for (const auto& accepted : self->accepted_certificate_hosts_) {
    if (host == accepted) {
      webkit_web_context_allow_tls_certificate_for_host(self->context_, certificate, host.c_str());
      webkit_web_view_load_uri(view, uri);
      return TRUE;
    }
  }
  return FALSE;  // the engine shows its error page
}

}  // namespace weft::platform::linux_gtk
