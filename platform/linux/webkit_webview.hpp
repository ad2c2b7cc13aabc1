#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace weft::platform::linux_gtk {

class GtkNativeWindow;

// The key under which every WebKitWebView carries its id, for scheme requests.
inline constexpr const char* kWebViewIdKey = "weft-webview-id";

// A WebKitWebView in a window's overlay: the first web view of a window fills it; a web view with
// a position or size of its own sits at that place above it.
class WebKitNativeWebView final : public WebView {
 public:
  // With a `related_view`, the new view shares that view's web process (and its session).
  WebKitNativeWebView(WebKitWebContext* context, GtkNativeWindow& window, const WebViewAttributes& attributes,
                      WebViewCallbacks callbacks, std::vector<std::string> accepted_certificate_hosts,
                      WebKitWebView* related_view = nullptr);
  ~WebKitNativeWebView() override;

  uint64_t id() const override { return id_; }
  void load_url(const std::string& url) override;
  std::string url() const override;
  void evaluate_script(const std::string& script) override;
  PhysicalPosition position() const override;
  PhysicalSize size() const override;
  void set_position(PhysicalPosition position) override;
  void set_size(PhysicalSize size) override;
  void focus() override;
  void set_zoom(double factor) override;
  void set_background_color(std::optional<std::array<uint8_t, 4>> rgba) override;
  void set_visible(bool visible) override;
  void clear_browsing_data() override;
  void print() override;
  void reparent(NativeWindow& window) override;
  void close() override;
  void evaluate_script_in_frame(const FrameDocument& frame, const std::string& script) override;
  // Asked before every navigation of the view's frames (and every new window a page asks for);
  // null lets every navigation start.
  void set_navigation_policy(std::shared_ptr<const NavigationPolicy> policy) { navigation_policy_ = std::move(policy); }
  // The engine's view; null once destroyed.
  WebKitWebView* engine_view() const { return view_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static gboolean on_tls_error(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                               gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_zoom_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info,
                                    guint time, gpointer self);
  static gboolean report_drag_leave(gpointer self);
  // Whether the drag is files from another program, which the window's file-drop handling takes
  // instead of the engine.
  bool takes_drag(GdkDragContext* context) const;
  // A point of the view in the window's client area, physical pixels.
  PhysicalPosition client_position(gint x, gint y) const;
  void report_drag(DragEvent::Kind kind);
  void cancel_pending_leave();
  // Puts the view into a window's overlay: as its main child when it has none, else above it.
  void attach(GtkNativeWindow& window);
  double scale() const;

  uint64_t id_;
  WebKitWebContext* context_;
  WebKitWebView* view_;  // owned by its window; null once destroyed
  WebKitUserContentManager* content_manager_;
  WebViewCallbacks callbacks_;
  std::vector<std::string> accepted_certificate_hosts_;
  PhysicalPosition position_{};
  std::optional<PhysicalSize> size_;
  std::shared_ptr<const NavigationPolicy> navigation_policy_;
  std::string host_load_;     // the address of the host's own load, until its navigation is decided
  std::string document_url_;  // the main frame's current document

  // File drops, for a web view whose window takes them: where the window's drag events go, and
  // the drag under way.
  std::function<void(const DragEvent&)> drag_callback_;
  struct Drag {
    bool data_requested = false;  // the paths were asked for on entering
    bool entered = false;         // drag-enter was reported
    bool dropping = false;        // the paths were asked for on the drop
    std::vector<std::string> paths;
    PhysicalPosition position;
  } drag_;
  guint pending_leave_ = 0;  // the idle source that reports a leave unless a drop follows
};

}  // namespace weft::platform::linux_gtk
