#pragma once
// What the shell asks of the operating system. platform/linux/ implements it on GTK 3 (X11) and
// WebKitGTK; platform/fake/ in memory for unit tests.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/main_loop.hpp"
#include "platform/monitor.hpp"
#include "platform/scheme.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace weft::platform {

// Settings of the web engine shared by every web view, fixed before the first one is made.
struct WebEngineSettings {
  std::filesystem::path data_directory;  // profile: cookies, storage, caches
  // Hosts whose self-signed certificates are accepted (test builds only; empty otherwise).
  std::vector<std::string> accepted_certificate_hosts;
  // Origins that the program's first windows will load: their hosts are resolved and connected
  // to while the first page loads.
  std::vector<std::string> preconnect_origins;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual MainLoop& main_loop() = 0;

  // Monitors in the system's order; the primary one is flagged by primary_monitor().
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  // The frame a decorated, titled window gets around an empty client area.
  virtual FrameExtents decorated_frame_extents() = 0;
  // The mouse pointer on the screen, physical pixels; none when it cannot be read.
  virtual std::optional<PhysicalPosition> cursor_position() = 0;

  // Configures the web engine; called before the first web view is made (the engine starts then).
  virtual weft::Result<void> configure_web_engine(const WebEngineSettings& settings) = 0;
  // Registers a custom scheme, secure and CORS-enabled, for every web view.
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  // Sets the policy every web view made afterwards asks before a navigation; without one, every
  // navigation starts.
  virtual void set_navigation_policy(NavigationPolicy policy) { (void)policy; }

  virtual weft::Result<std::unique_ptr<NativeWindow>> create_window(const WindowAttributes& attributes,
                                                                       WindowCallbacks callbacks) = 0;
  virtual weft::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window,
                                                                   const WebViewAttributes& attributes,
                                                                   WebViewCallbacks callbacks) = 0;
};

}  // namespace weft::platform
