// A bare web view for the start-up benchmark: a 600 x 500 GTK window titled "Bare web view" with one
// WebKitGTK web view and nothing of the shell, showing either a trivial page (one block in the
// splash card's colour) or the program's own splash page served from the embedded assets.
//
//   bench_bare_webview trivial|splash [cpu]
// "cpu" turns the engine's hardware acceleration off (software rendering without compositing).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "asset_protocol/asset_reply.hpp"
#include "program/context/application_context.hpp"

namespace {

constexpr const char* kTrivialPage =
    "<!DOCTYPE html><html><body style=\"margin: 0\"><div style=\"background: #F2F6F8; height: 460px\"></div>"
    "</body></html>";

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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view page = argc > 1 ? argv[1] : "trivial";
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);
  WebKitWebContext* web_context = webkit_web_context_get_default();
  if (page == "splash") webkit_web_context_register_uri_scheme(web_context, "weft", &serve_embedded, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 500);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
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
