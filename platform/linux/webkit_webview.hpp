#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/webview.hpp"

namespace weft::platform::linux_gtk {

// The key under which every WebKitWebView carries its id, for scheme requests.
inline constexpr const char* kWebViewIdKey = "weft-webview-id";

class WebKitNativeWebView final : public WebView {
 public:
  WebKitNativeWebView(WebKitWebContext* context, GtkWindow* window, const WebViewAttributes& attributes,
                      WebViewCallbacks callbacks, std::vector<std::string> accepted_certificate_hosts);
  ~WebKitNativeWebView() override;

  uint64_t id() const override { return id_; }
  void load_url(const std::string& url) override;
  std::string url() const override;
  void evaluate_script(const std::string& script) override;

 private:
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_tls_error(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                               gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  uint64_t id_;
  WebKitWebContext* context_;
  WebKitWebView* view_;  // owned by its window; null once destroyed
  WebKitUserContentManager* content_manager_;
  WebViewCallbacks callbacks_;
  std::vector<std::string> accepted_certificate_hosts_;
};

}  // namespace weft::platform::linux_gtk
