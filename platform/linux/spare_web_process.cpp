/*
 * Starts a hidden web view whose process a later web view can share, and decides when that view
 * goes. start opens connections for the given origins, loads a document of preconnect hints, and
 * arms a keep timer. taken_by ties the spare to the view that took its process, lets it go on that
 * view's commit, and retries one cancelled load. let_go is reached from the commit, the timer or
 * the destructor, and removes the timer, the taker's handlers and the hidden view.
 */
#include "spare_web_process.hpp"

#include <gtk/gtk.h>

namespace weft::platform::linux_gtk {

namespace {

// The host of an http or https origin, or empty for anything else.
std::string web_host(const std::string& origin) {
  // A string that does not parse as a URI gives null and so an empty host.
  GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  std::string out;
  // The scheme is compared without regard to case; any other scheme, or a missing or empty host,
  // yields empty.
  if (scheme && host && *host && (g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0))
    out = host;
  g_uri_unref(uri);
  return out;
}

}  // namespace

std::string spare_document(const std::vector<std::string>& origins) {
  std::string document = "<!DOCTYPE html><html><head>";
  for (const auto& origin : origins) {
    // Origins that are not http or https are skipped, so the document holds hints only for web
    // origins.
    if (web_host(origin).empty()) continue;
    // Escaping keeps a quote or angle bracket in the origin from ending the href attribute.
    char* escaped = g_markup_escape_text(origin.c_str(), -1);
    document += "<link rel=\"preconnect\" href=\"";
    document += escaped;
    document += "\">";
    g_free(escaped);
  }
  return document + "</head></html>";
}

SpareWebProcess::~SpareWebProcess() { let_go(); }

void SpareWebProcess::start(WebKitWebContext* context, const std::vector<std::string>& origins) {
  // started_ is never reset, so a second call does nothing even after the spare was let go.
  if (started_) return;
  started_ = true;
  for (const auto& origin : origins)
    if (const std::string host = web_host(origin); !host.empty()) webkit_web_context_prefetch_dns(context, host.c_str());
  // Sinking gives a reference of our own, since the view is never put in a container that would
  // hold it.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
  // An empty document of no origin: loading it starts the process, and the engine keeps a
  // process that has shown only such a document for the next page, whatever its site.
  webkit_web_view_load_html(view_, spare_document(origins).c_str(), nullptr);
  // Armed whether or not the view is taken later, so the hidden view is gone at the latest
  // keep_seconds_ after start.
  keep_timer_ = g_timeout_add_seconds(keep_seconds_, &SpareWebProcess::on_keep_ended, this);
}

gboolean SpareWebProcess::on_keep_ended(gpointer data) {
  auto* self = static_cast<SpareWebProcess*>(data);
  // Cleared first so let_go does not remove the source that is finishing now by returning
  // G_SOURCE_REMOVE.
  self->keep_timer_ = 0;
  self->let_go();
  return G_SOURCE_REMOVE;
}

void SpareWebProcess::taken_by(WebKitWebView* taker) {
  // Only the first taker counts, and only while the hidden view is alive.
  if (!view_ || taken_ || !taker) return;
  taken_ = true;
  taker_ = taker;
  // The weak pointer nulls taker_ when the taker is finalized, so forget_taker skips a view that
  // is gone.
  g_object_add_weak_pointer(G_OBJECT(taker_), reinterpret_cast<gpointer*>(&taker_));
  g_signal_connect(taker_, "load-changed", G_CALLBACK(&SpareWebProcess::on_taker_load_changed), this);
  g_signal_connect(taker_, "load-failed", G_CALLBACK(&SpareWebProcess::on_taker_load_failed), this);
}

void SpareWebProcess::on_taker_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Once the taker's page has committed in the shared process, the hidden view is no longer
  // needed.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<SpareWebProcess*>(data)->let_go();
}

gboolean SpareWebProcess::on_taker_load_failed(WebKitWebView* taker, WebKitLoadEvent, gchar* uri, GError* error,
                                               gpointer data) {
  auto* self = static_cast<SpareWebProcess*>(data);
  // Retries at most once per spare, only when a uri is given and only for a cancellation; any
  // other failure is left to the engine.
  if (self->loaded_again_ || !uri || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return FALSE;
  self->loaded_again_ = true;
  webkit_web_view_load_uri(taker, uri);
  return TRUE;  // no error page: the page is on its way again
}

void SpareWebProcess::forget_taker() {
  if (!taker_) return;
  // Disconnects both handlers taken_by connected, which carry this object as data.
  g_signal_handlers_disconnect_by_data(taker_, this);
  g_object_remove_weak_pointer(G_OBJECT(taker_), reinterpret_cast<gpointer*>(&taker_));
  taker_ = nullptr;
}

void SpareWebProcess::let_go() {
  if (keep_timer_) g_source_remove(keep_timer_);
  keep_timer_ = 0;
  forget_taker();
  if (!view_) return;
  // Destroying the widget and dropping the sunk reference releases the view; its process lives on
  // in a view that shares it.
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  view_ = nullptr;
}

}  // namespace weft::platform::linux_gtk
