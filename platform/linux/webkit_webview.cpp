/*
 * Wraps a WebKit web view placed in a GTK window. The constructor builds the view standalone,
 * sharing a spare process through a related view, or in a session of its own. It then applies the
 * attributes, connects the signals and puts the view into the window's overlay. Navigation, load,
 * TLS and user-message signals feed the host's callbacks: posted texts arrive from the web-process
 * extension, and scripts go back to it addressed by frame and document. A small state machine
 * turns GTK drag signals into Enter, Over, Leave and Drop events for the window, and positions and
 * sizes are physical pixels converted through the widget's scale factor.
 */
#include "webkit_webview.hpp"

#include <atomic>
#include <cmath>
#include <cstring>

#include "gobject_ptr.hpp"
#include "gtk_window.hpp"
#include "web_process/frame_channel_messages.hpp"

namespace weft::platform::linux_gtk {

namespace {
// Ids start at 1; each view's id is also stored on its GObject under kWebViewIdKey.
std::atomic<uint64_t> g_next_webview_id{1};
namespace frame_channel = weft::platform::linux_gtk::frame_channel;

// Injected at document start into every frame, main and child alike; the manager keeps its own
// reference to the script, so ours is dropped.
void add_document_start_script(WebKitUserContentManager* manager, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The target that takes_drag looks for and that drag data is requested as.
GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

// The local paths of a dropped URI list; addresses of other kinds are left out.
std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  // A negative length means the source delivered no data, which gives no paths.
  if (!data || gtk_selection_data_get_length(data) < 0) return paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    // g_filename_from_uri returns null for a URI that is not a local file, so a dropped web link
    // adds no path.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// Copy when the source offers it; otherwise whatever action the source suggests.
GdkDragAction copy_or_suggested(GdkDragContext* context) {
  return (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) ? GDK_ACTION_COPY
                                                                    : gdk_drag_context_get_suggested_action(context);
}
}  // namespace

WebKitNativeWebView::WebKitNativeWebView(WebKitWebContext* context, GtkNativeWindow& window, const WebViewAttributes& a,
                                         WebViewCallbacks callbacks, std::vector<std::string> accepted_hosts,
                                         WebKitWebView* related_view)
    : id_(g_next_webview_id++), context_(context), content_manager_(webkit_user_content_manager_new()),
      callbacks_(std::move(callbacks)), accepted_certificate_hosts_(std::move(accepted_hosts)) {
  // The engine message bridge, window.ipc, is defined in every document by the web-process
  // extension (web_process/frame_channel_extension.cpp), which knows the frame that posts.
  for (const auto& source : a.document_start_scripts) add_document_start_script(content_manager_, source.c_str());

  // Incognito, and a web view with a proxy of its own, run in a session of their own that keeps
  // nothing: the proxy must not carry other windows' traffic.
  const bool own_session = a.incognito || a.proxy_url.has_value();
  // A related view shares the spare's process, and with it its context. A view with its own
  // session cannot share, so it is built ephemeral in `context` and related_view is ignored; with
  // no related view, is-ephemeral is false unless own_session.
  view_ = related_view && !own_session
              ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view, "user-content-manager",
                                             content_manager_, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content_manager_, "is-ephemeral", own_session ? TRUE : FALSE, nullptr));
  // The id is stored as a pointer-sized integer, so it can be read back from the GObject without a
  // live pointer to this object.
  g_object_set_data(G_OBJECT(view_), kWebViewIdKey, reinterpret_cast<gpointer>(static_cast<uintptr_t>(id_)));
  // The proxy is set on the view's own data manager, which for a proxied view belongs to its
  // ephemeral session.
  if (a.proxy_url) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(a.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_view_get_website_data_manager(view_),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, a.devtools);
  webkit_settings_set_enable_javascript(settings, a.javascript_enabled);
  if (a.user_agent) webkit_settings_set_user_agent(settings, a.user_agent->c_str());
  if (!a.hardware_acceleration)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Runs after view_ exists, since set_background_color returns early without a view.
  if (a.background_color) set_background_color(a.background_color);
  // Every handler takes this as data; the destructor disconnects them all before destroying the
  // widget.
  if (a.zoom_hotkeys_enabled) {
    g_signal_connect(view_, "key-press-event", G_CALLBACK(&WebKitNativeWebView::on_zoom_key), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(&WebKitNativeWebView::on_zoom_scroll), this);
  }
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WebKitNativeWebView::on_tls_error), this);
  // on_destroy nulls view_, and each method checks view_, so calls after the widget is gone do
  // nothing.
  g_signal_connect(view_, "destroy", G_CALLBACK(&WebKitNativeWebView::on_destroy), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(&WebKitNativeWebView::on_user_message), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitNativeWebView::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitNativeWebView::on_load_changed), this);
  if (a.drag_drop_enabled) {
    // Files dragged in from other programs go to the window's drag events instead of the engine.
    drag_callback_ = window.callbacks().drag;
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&WebKitNativeWebView::on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(&WebKitNativeWebView::on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&WebKitNativeWebView::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&WebKitNativeWebView::on_drag_data_received), this);
  }

  // Without a given position, position_ keeps its default.
  if (a.position) position_ = *a.position;
  size_ = a.size;
  // attach reads size_, so size_ must be set first: a sized view goes into the overlay as a layer
  // instead of as its main child.
  attach(window);
  // Only a view that was placed or sized gets margins and a size request; any other fills the
  // window.
  if (a.position || a.size) {
    set_position(position_);
    if (size_) set_size(*size_);
  }
  if (a.visible) gtk_widget_show(GTK_WIDGET(view_));
  // Loaded last, once the handlers are connected, so the policy and load handlers see this load
  // too.
  if (!a.url.empty()) load_url(a.url);
}

WebKitNativeWebView::~WebKitNativeWebView() {
  // A pending idle leave holds this as data and must not run after the object is gone.
  cancel_pending_leave();
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    // After the disconnect, on_destroy no longer runs for this destroy; content_manager_ was
    // created here, so its reference is ours to drop.
    gtk_widget_destroy(GTK_WIDGET(view_));
  }
  g_object_unref(content_manager_);
}

void WebKitNativeWebView::on_destroy(GtkWidget*, gpointer data) { static_cast<WebKitNativeWebView*>(data)->view_ = nullptr; }

// A view with no size in an empty overlay becomes the main child and fills the window; any other
// view is added as a layer anchored at the top-left, where its margins place it.
void WebKitNativeWebView::attach(GtkNativeWindow& window) {
  GtkOverlay* overlay = window.content();
  if (!overlay) return;
  if (!gtk_bin_get_child(GTK_BIN(overlay)) && !size_) {
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  } else {
    gtk_widget_set_halign(GTK_WIDGET(view_), GTK_ALIGN_START);
    gtk_widget_set_valign(GTK_WIDGET(view_), GTK_ALIGN_START);
    gtk_overlay_add_overlay(overlay, GTK_WIDGET(view_));
  }
}

// Without a view the scale is 1, so physical and logical units are equal.
double WebKitNativeWebView::scale() const { return view_ ? gtk_widget_get_scale_factor(GTK_WIDGET(view_)) : 1.0; }

void WebKitNativeWebView::load_url(const std::string& url) {
  if (!view_) return;
  // Remembered so on_decide_policy can mark the matching navigation as one the host started.
  host_load_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
}

// Navigations and new windows a page starts go through the navigation policy. The engine does not
// say which frame a navigation is for or which document started it; the policy is given where
// the frame is to go, the main frame's current document and whether the host itself started
// this load.
gboolean WebKitNativeWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  // Responses, and views without a navigation policy, get the engine's default decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !self->navigation_policy_ || !*self->navigation_policy_)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request{uri ? uri : "", self->document_url_, false};
  // Only the first navigation to exactly this URL that is not a redirect is marked; host_load_ is
  // cleared then, so a later page navigation to the same URL is not.
  if (!self->host_load_.empty() && request.url == self->host_load_ && !webkit_navigation_action_is_redirect(action)) {
    request.started_by_host = true;
    self->host_load_.clear();
  }
  // Returning FALSE leaves the decision to the engine's default; a refusal ignores the navigation
  // and returns TRUE so that no other handler decides it.
  if ((*self->navigation_policy_)(request)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebKitNativeWebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // At commit the new document replaces the old, so document_url_ now names the document later
  // navigations start from.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<WebKitNativeWebView*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  self->document_url_ = uri ? uri : "";
  // Also cleared here, so a host load that was redirected or replaced cannot mark a later
  // navigation.
  self->host_load_.clear();
}

std::string WebKitNativeWebView::url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void WebKitNativeWebView::evaluate_script(const std::string& script) {
  if (!view_) return;
  // No script world, cancellable or callback is given, so the script's result and any error are
  // never seen.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The overlay lays the view out at its start and top margins (set_position sets them; a view that
// fills its window has none). Its allocation cannot tell: the overlay gives each child a window of
// its own, and the allocation is relative to that, so it is (0, 0) wherever the view is.
PhysicalPosition WebKitNativeWebView::position() const {
  // Without a view, the last position that was set is returned.
  if (!view_) return position_;
  // Margins are logical pixels; multiplying by the scale gives physical ones, so a margin of 50 at
  // scale 2 reads as 100.
  const double s = scale();
  return {static_cast<int32_t>(std::lround(gtk_widget_get_margin_start(GTK_WIDGET(view_)) * s)),
          static_cast<int32_t>(std::lround(gtk_widget_get_margin_top(GTK_WIDGET(view_)) * s))};
}

PhysicalSize WebKitNativeWebView::size() const {
  // Before the widget is realized its allocation means nothing, so the requested size is returned,
  // or 0x0 when there is none.
  if (!view_ || !gtk_widget_get_realized(GTK_WIDGET(view_))) return size_.value_or(PhysicalSize{});
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  const double s = scale();
  return {static_cast<uint32_t>(std::lround(allocation.width * s)),
          static_cast<uint32_t>(std::lround(allocation.height * s))};
}

void WebKitNativeWebView::set_position(PhysicalPosition position) {
  position_ = position;
  if (!view_) return;
  const double s = scale();
  gtk_widget_set_halign(GTK_WIDGET(view_), GTK_ALIGN_START);
  gtk_widget_set_valign(GTK_WIDGET(view_), GTK_ALIGN_START);
  // Physical to logical, rounded to nearest and clamped at 0: x = 301 at scale 2 gives a margin of
  // 151.
  gtk_widget_set_margin_start(GTK_WIDGET(view_), std::max(0, static_cast<int>(std::lround(position.x / s))));
  gtk_widget_set_margin_top(GTK_WIDGET(view_), std::max(0, static_cast<int>(std::lround(position.y / s))));
  // With start alignment the view would shrink to its natural size, so a view without a size keeps
  // its current size as its size request.
  if (!size_) {
    const PhysicalSize current = size();
    set_size(current);
  }
}

void WebKitNativeWebView::set_size(PhysicalSize size) {
  size_ = size;
  if (!view_) return;
  const double s = scale();
  gtk_widget_set_halign(GTK_WIDGET(view_), GTK_ALIGN_START);
  gtk_widget_set_valign(GTK_WIDGET(view_), GTK_ALIGN_START);
  // Physical to logical: 800x600 at scale 2 requests 400x300.
  gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(size.width / s)),
                              static_cast<int>(std::lround(size.height / s)));
}

void WebKitNativeWebView::focus() {
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebKitNativeWebView::set_zoom(double factor) {
  if (view_) webkit_web_view_set_zoom_level(view_, factor);
}

void WebKitNativeWebView::set_background_color(std::optional<std::array<uint8_t, 4>> rgba) {
  if (!view_) return;
  // Without a colour, the background is opaque white.
  const auto c = rgba.value_or(std::array<uint8_t, 4>{255, 255, 255, 255});
  // Each channel maps 0..255 onto 0..1.
  GdkRGBA colour{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
  webkit_web_view_set_background_color(view_, &colour);
}

void WebKitNativeWebView::set_visible(bool visible) {
  if (!view_) return;
  if (visible) gtk_widget_show(GTK_WIDGET(view_));
  else gtk_widget_hide(GTK_WIDGET(view_));
}

void WebKitNativeWebView::clear_browsing_data() {
  if (!view_) return;
  // A timespan of 0 clears all stored data of every kind, whatever its age.
  webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view_), WEBKIT_WEBSITE_DATA_ALL, 0,
                                    nullptr, nullptr, nullptr);
}

void WebKitNativeWebView::print() {
  if (!view_) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  WebKitPrintOperation* operation = webkit_print_operation_new(view_);
  // The dialog is made transient for the toplevel only when the view sits inside a window.
  webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
  g_object_unref(operation);
}

void WebKitNativeWebView::reparent(NativeWindow& window) {
  // Only GTK windows can host the view; any other window leaves it where it is.
  auto* target = dynamic_cast<GtkNativeWindow*>(&window);
  if (!view_ || !target || !target->content()) return;
  GtkWidget* widget = GTK_WIDGET(view_);
  // The extra reference keeps the widget alive between its removal, which drops the old
  // container's reference, and attach into the new window.
  g_object_ref(widget);
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
  attach(*target);
  g_object_unref(widget);
  // Files dropped from now on go to the new window's drag events, when it takes file drops.
  drag_ = {};
  drag_callback_ = target->callbacks().drag;
}

void WebKitNativeWebView::close() {
  if (view_) gtk_widget_destroy(GTK_WIDGET(view_));  // on_destroy clears view_
}

// Ctrl with +, - or 0, and Ctrl with the wheel, change the page zoom.
gboolean WebKitNativeWebView::on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  // Without Ctrl, or without a view, the event goes on to the page.
  if (!(event->state & GDK_CONTROL_MASK) || !self->view_) return FALSE;
  const double level = webkit_web_view_get_zoom_level(self->view_);
  switch (event->keyval) {
    // Each press multiplies the zoom by 1.1 (1.0, then 1.1, then 1.21), minus divides by 1.1, and
    // 0 resets it to 1.
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
      webkit_web_view_set_zoom_level(self->view_, level * 1.1);
      return TRUE;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract:
      webkit_web_view_set_zoom_level(self->view_, level / 1.1);
      return TRUE;
    case GDK_KEY_0: case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(self->view_, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean WebKitNativeWebView::on_zoom_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  if (!(event->state & GDK_CONTROL_MASK) || !self->view_) return FALSE;
  const double level = webkit_web_view_get_zoom_level(self->view_);
  // One step per wheel notch, by the same factor; smooth or sideways scrolling is passed on to the
  // page.
  if (event->direction == GDK_SCROLL_UP) webkit_web_view_set_zoom_level(self->view_, level * 1.1);
  else if (event->direction == GDK_SCROLL_DOWN) webkit_web_view_set_zoom_level(self->view_, level / 1.1);
  else return FALSE;
  return TRUE;
}

// File drops. GTK emits drag-motion for every move of a drag over the view, drag-leave when it
// leaves and also right before drag-drop, and drag-data-received with the data a handler asked
// for. The paths are asked for when the drag enters; drag-enter is reported, and the drag
// accepted, once they are there. A leave is reported from an idle call, unless a drop came first.

bool WebKitNativeWebView::takes_drag(GdkDragContext* context) const {
  // A drag that starts in this program (a link or text dragged inside a page) stays the engine's.
  if (!drag_callback_ || gtk_drag_get_source_widget(context)) return false;
  // Taken only when the source offers text/uri-list.
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  return false;
}

PhysicalPosition WebKitNativeWebView::client_position(gint x, gint y) const {
  GtkWidget* widget = GTK_WIDGET(view_);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int client_x = x, client_y = y;
  // Drag coordinates are relative to the view; translating them to the toplevel gives
  // window-client coordinates, which are then scaled to physical.
  if (toplevel != widget) gtk_widget_translate_coordinates(widget, toplevel, x, y, &client_x, &client_y);
  const double s = scale();
  return {static_cast<int32_t>(std::lround(client_x * s)), static_cast<int32_t>(std::lround(client_y * s))};
}

void WebKitNativeWebView::report_drag(DragEvent::Kind kind) {
  if (!drag_callback_) return;
  DragEvent event;
  event.kind = kind;
  event.position = drag_.position;
  // Only Enter and Drop carry paths; Over and Leave carry only the position.
  if (kind == DragEvent::Kind::Enter || kind == DragEvent::Kind::Drop) event.paths = drag_.paths;
  // Copied because the callback may reparent this view, which replaces drag_callback_ while it is
  // running.
  auto callback = drag_callback_;  // what it runs may reparent this view
  callback(event);
}

void WebKitNativeWebView::cancel_pending_leave() {
  if (pending_leave_) g_source_remove(pending_leave_);
  pending_leave_ = 0;
}

gboolean WebKitNativeWebView::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                             gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  // Drags not taken here fall through to the engine's own handlers.
  if (!self->takes_drag(context)) return FALSE;
  // A leave still pending belongs to an earlier drag.
  if (self->pending_leave_) {
    self->cancel_pending_leave();
    report_drag_leave(self);
  }
  self->drag_.position = self->client_position(x, y);
  // Until Enter has been reported, the first motion requests the data and the drag is not yet
  // accepted; later motions only update the position until the data arrives.
  if (self->drag_.entered) {
    self->report_drag(DragEvent::Kind::Over);
    gdk_drag_status(context, copy_or_suggested(context), time);
  } else if (!self->drag_.data_requested) {
    self->drag_.data_requested = true;
    gtk_drag_get_data(widget, context, uri_list_target(), time);
  }
  return TRUE;
}

void WebKitNativeWebView::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  if (!self->drag_.data_requested) return;  // a drag the engine handles
  // Stopping the emission keeps the engine from seeing a leave for a drag it never saw enter.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // Deferred because GTK sends a leave just before each drop; on_drag_drop cancels it, so a drop
  // is never preceded by a Leave.
  if (!self->pending_leave_) self->pending_leave_ = g_idle_add(&WebKitNativeWebView::report_drag_leave, self);
}

gboolean WebKitNativeWebView::report_drag_leave(gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  self->pending_leave_ = 0;
  // Leave is reported only if Enter was; either way the state is reset for the next drag.
  const bool entered = self->drag_.entered;
  if (entered) self->report_drag(DragEvent::Kind::Leave);
  self->drag_ = {};
  return G_SOURCE_REMOVE;
}

gboolean WebKitNativeWebView::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                           gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  if (!self->takes_drag(context)) return FALSE;
  self->cancel_pending_leave();  // the leave GTK sent before this drop
  self->drag_.position = self->client_position(x, y);
  // Tells on_drag_data_received to report Drop instead of Enter.
  self->drag_.dropping = true;
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  // TRUE claims the drop; gtk_drag_finish in on_drag_data_received ends it.
  return TRUE;
}

void WebKitNativeWebView::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                                GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  // Data requested for the enter: asked for, but Enter not yet reported.
  const bool awaiting_enter = self->drag_.data_requested && !self->drag_.entered;
  if (!self->drag_.dropping && !awaiting_enter) return;  // data the engine asked for
  // Stopping the emission keeps the engine from receiving data it did not ask for.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  self->drag_.paths = local_paths(selection);
  if (self->drag_.dropping) {
    // Whether data arrived at all is the success flag for gtk_drag_finish; the FALSE that follows
    // it tells the source not to delete the files.
    const bool received = selection && gtk_selection_data_get_length(selection) >= 0;
    self->report_drag(DragEvent::Kind::Drop);
    self->drag_ = {};
    gtk_drag_finish(context, received, FALSE, time);
    return;
  }
  // Enter is reported only now that the paths are known, and the drag is accepted with the same
  // action that motions will report.
  self->drag_.entered = true;
  self->report_drag(DragEvent::Kind::Enter);
  gdk_drag_status(context, copy_or_suggested(context), time);
}

void WebKitNativeWebView::evaluate_script_in_frame(const FrameDocument& frame, const std::string& script) {
  if (!view_) return;
  // The frame id and document token address one document; the extension drops the script when that
  // document is no longer its frame's current one.
  GVariant* parameters = g_variant_new("(tts)", static_cast<guint64>(frame.frame_id), static_cast<guint64>(frame.document),
                                       script.c_str());
  // Sent without waiting for a reply, so the host never learns whether the script ran.
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(frame_channel::kEvaluate, parameters), nullptr,
                                       nullptr, nullptr);
}

gboolean WebKitNativeWebView::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  // Other message names are left to other handlers by returning FALSE.
  if (std::strcmp(webkit_user_message_get_name(message), frame_channel::kPosted) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // Claimed but dropped when there is no callback or the parameters have the wrong type.
  if (!self->callbacks_.message_posted || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ttss)")))
    return TRUE;
  guint64 frame_id = 0;
  guint64 document = 0;
  const char* origin = nullptr;
  const char* in_place = nullptr;
  g_variant_get(parameters, "(tt&s&s)", &frame_id, &document, &origin, &in_place);
  // The text stays where the engine put it: the message's own string, kept while it is read.
  GVariant* text = g_variant_get_child_value(parameters, 3);
  gsize length = 0;
  const char* bytes = g_variant_get_string(text, &length);
  // The deleter unrefs the child value when the last SharedText holding it goes, so the bytes stay
  // valid without being copied.
  auto owner = std::shared_ptr<const void>(text, [](const void* v) { g_variant_unref(static_cast<GVariant*>(const_cast<void*>(v))); });
  SharedText shared(std::move(owner), std::string_view(bytes, length));
  self->callbacks_.message_posted(PostedMessage{std::move(shared), origin, FrameDocument{frame_id, document}});
  return TRUE;
}

gboolean WebKitNativeWebView::on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                           GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<WebKitNativeWebView*>(data);
  // A URI that does not parse leaves the engine's error page in place.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FALSE;
  const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  // Hosts must match exactly, so an accepted host does not cover its subdomains.
  for (const auto& accepted : self->accepted_certificate_hosts_) {
    if (host == accepted) {
      // The certificate is allowed for this host in context_ and the page is loaded again, so the
      // reload passes the certificate check.
      webkit_web_context_allow_tls_certificate_for_host(self->context_, certificate, host.c_str());
      webkit_web_view_load_uri(view, uri);
      return TRUE;
    }
  }
  return FALSE;  // the engine shows its error page
}

}  // namespace weft::platform::linux_gtk
