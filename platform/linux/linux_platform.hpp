#pragma once

#include <memory>
#include <optional>

#include "platform/platform.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace weft::platform::linux_gtk {

class GlibMainLoop;

// The platform on GTK 3 (X11 backend, forced: window placement needs global positions) and
// WebKitGTK 4.1. Made on the main thread; every method but MainLoop::post runs there.
class LinuxPlatform final : public Platform {
 public:
  // Fails when no X display can be opened.
  static weft::Result<std::unique_ptr<LinuxPlatform>> create();
  ~LinuxPlatform() override;

  MainLoop& main_loop() override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<MonitorInfo> primary_monitor() override;
  FrameExtents decorated_frame_extents() override;
  std::optional<PhysicalPosition> cursor_position() override;
  weft::Result<void> configure_web_engine(const WebEngineSettings& settings) override;
  void register_scheme(const std::string& scheme, SchemeHandler handler) override;
  void set_navigation_policy(NavigationPolicy policy) override;
  weft::Result<std::unique_ptr<NativeWindow>> create_window(const WindowAttributes& attributes,
                                                               WindowCallbacks callbacks) override;
  weft::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window, const WebViewAttributes& attributes,
                                                           WebViewCallbacks callbacks) override;

  struct Engine;  // the web context and what hangs off it

 private:
  LinuxPlatform();
  // The engine's context, made on first use with the settings and schemes given so far.
  WebKitWebContext* web_context();
  // The context of the program's own pages, made on first use on web_context()'s profile.
  WebKitWebContext* own_pages_context();
  // Gives the free pages of the heap back to the system a little later (timer re-armed).
  void trim_heap_later();
  std::unique_ptr<GlibMainLoop> loop_;
  std::unique_ptr<Engine> engine_;
  std::optional<FrameExtents> frame_extents_;  // asked of the window manager once
};

}  // namespace weft::platform::linux_gtk
