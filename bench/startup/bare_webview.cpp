// A bare web view for the start-up benchmark: a GTK window titled "Bare web view" with one
// WebKitGTK web view and nothing of the shell.
//
//   bench_bare_webview trivial|splash [cpu]
//       600 x 500, a trivial page (one block in the splash card's colour) or the program's own
//       splash page served from the embedded assets; "cpu" turns the engine's hardware
//       acceleration off (software rendering without compositing)
//   bench_bare_webview course URL WIDTHxHEIGHT [cpu] [page]
//       a frameless, centred window of that size on an https page, as the program's course window
//       is: a profile on disk under $XDG_DATA_HOME (cookies in SQLite), and the test variant's
//       certificate handling, which accepts the stand-in course site's self-signed certificate for
//       its host when the first load fails on it and loads the page again. "page" gives the page a
//       stand-in for the program's script interface whose calls all answer null at once, so that
//       the stand-in course page does what it does in the program (its command stream from the
//       site, its reports to it) with no program behind it; without it the page finds no program
//       and stops at once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "asset_protocol/asset_reply.hpp"
#include "program/context/application_context.hpp"

namespace {

constexpr const char* kTrivialPage =
    "<!DOCTYPE html><html><body style=\"margin: 0\"><div style=\"background: #F2F6F8; height: 460px\"></div>"
    "</body></html>";
constexpr const char* kCourseHost = "course.localhost";
// The course page's view of the program: its window's label and calls that all answer null.
constexpr const char* kStandInInterface =
    "window.__WEFT_INTERNALS__ = { metadata: { currentWindow: { label: 'remoteWebview' } },"
    " invoke: () => Promise.resolve(null) };";

const weft::context::ApplicationContext& context() {
  static const weft::context::ApplicationContext instance = keyloft::context::make_application_context();
  return instance;
}

void serve_embedded(WebKitURISchemeRequest* request, gpointer) {
  static const auto serving = weft::asset_protocol::asset_serving(context());
  auto reply = weft::asset_protocol::answer_asset_request(serving, webkit_uri_scheme_request_get_uri(request),
                                                          "weft://localhost");
  auto* body = new std::string(std::get<std::string>(std::move(reply.body.storage())));  // asset bodies are text
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, reply.status, nullptr);
  for (const auto& [name, value] : reply.headers)
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The stand-in course site's certificate, accepted for its host only, then the page again.
gboolean on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FALSE;
  const bool ours = g_uri_get_host(parsed) && std::string_view(g_uri_get_host(parsed)) == kCourseHost;
  g_uri_unref(parsed);
  if (!ours) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, kCourseHost);
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

// A context with its profile on disk, as a program keeps its cookies and storage.
WebKitWebContext* persistent_context() {
  const std::string profile = std::string(g_get_user_data_dir()) + "/bench-bare-webview";
  const std::string cache = profile + "/cache", cookies = profile + "/cookies.sqlite";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", profile.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);
  return web_context;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view page = argc > 1 ? argv[1] : "trivial";
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (page == "course") {
    int width = 1200, height = 800;
    bool cpu = false, stand_in = false;
    for (int i = 4; i < argc; ++i) {
      cpu = cpu || std::string_view(argv[i]) == "cpu";
      stand_in = stand_in || std::string_view(argv[i]) == "page";
    }
    if (argc < 3 || (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2)) {
      std::fprintf(stderr, "usage: %s course URL [WIDTHxHEIGHT [cpu] [page]]\n", argv[0]);
      return 2;
    }
    WebKitWebContext* web_context = persistent_context();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (stand_in) {
      WebKitUserScript* script =
          webkit_user_script_new(kStandInInterface, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (cpu)
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&on_tls_error), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
  }

  WebKitWebContext* web_context = webkit_web_context_get_default();
  if (page == "splash") webkit_web_context_register_uri_scheme(web_context, "weft", &serve_embedded, nullptr, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 500);
  GtkWidget* view = webkit_web_view_new_with_context(web_context);
  if (argc > 2 && std::string_view(argv[2]) == "cpu")
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (page == "splash") webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "weft://localhost/");
  else webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kTrivialPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
