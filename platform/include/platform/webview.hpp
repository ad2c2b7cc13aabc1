#pragma once
// A web view inside a native window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"

namespace weft::platform {

class NativeWindow;

struct WebViewAttributes {
  std::string url;                           // the resolved address to load
  std::vector<std::string> document_start_scripts;  // run in every frame before the page's own scripts
  std::optional<std::string> user_agent;
  bool devtools = false;
  bool javascript_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;  // keeps no browsing data: a session of its own that writes nothing
  bool visible = true;
  bool drag_drop_enabled = true;
  // An http:// or socks5:// proxy. A web view with a proxy gets a session of its own, so that the
  // proxy never carries another window's traffic.
  std::optional<std::string> proxy_url;
  std::optional<std::array<uint8_t, 4>> background_color;  // RGBA
  // Off: the engine paints the page in software, without compositing layers (no GL context in
  // the web process).
  bool hardware_acceleration = true;
  // A page of the program's own embedded assets: it runs in web processes that serve no other
  // pages, and that give back what they can spare once they are past a small size.
  bool own_page = false;
  // Where the web view sits in its window, physical pixels; none fills the whole client area.
  std::optional<PhysicalPosition> position;
  std::optional<PhysicalSize> size;
};

// One document of one frame, as the engine names it: the frame, and a token of the document
// it showed when a message was posted. Replies go to that document only, never to a document
// the frame has navigated to since.
struct FrameDocument {
  uint64_t frame_id = 0;
  uint64_t document = 0;
};

// A text that is passed around without being copied: a view of bytes that `owner` keeps, from
// whichever thread the last holder lets go of it.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    view_ = *owned;
    owner_ = std::move(owned);
  }
  SharedText(const char* text) : SharedText(std::string(text)) {}
  SharedText(std::shared_ptr<const void> owner, std::string_view view) : owner_(std::move(owner)), view_(view) {}

  std::string_view view() const { return view_; }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

// A message a document posted on the host message channel.
struct PostedMessage {
  SharedText text;      // large texts stay in the engine's message, shared
  std::string origin;   // the posting document's security origin, "null" when it is opaque
  FrameDocument frame;  // the posting document
};

// A navigation that one of a web view's frames (the main frame or any other) is about to start.
struct NavigationRequest {
  std::string url;           // where the frame is to go
  std::string document_url;  // the main frame's current document; empty before its first one
  bool started_by_host = false;  // the host's own load of the web view, not a page's navigation
};

// Whether a navigation may start; the platform asks it for every navigation of every web view.
using NavigationPolicy = std::function<bool(const NavigationRequest&)>;

struct WebViewCallbacks {
  // A message a document of the page (any frame) posted on the host message channel.
  std::function<void(PostedMessage)> message_posted;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual uint64_t id() const = 0;
  virtual void load_url(const std::string& url) = 0;
  virtual std::string url() const = 0;
  // Runs a script in the main frame; results are not collected.
  virtual void evaluate_script(const std::string& script) = 0;

  // Place in the window's client area and size, physical pixels.
  virtual PhysicalPosition position() const = 0;
  virtual PhysicalSize size() const = 0;
  virtual void set_position(PhysicalPosition position) = 0;
  virtual void set_size(PhysicalSize size) = 0;
  virtual void focus() = 0;
  virtual void set_zoom(double factor) = 0;
  virtual void set_background_color(std::optional<std::array<uint8_t, 4>> rgba) = 0;
  virtual void set_visible(bool visible) = 0;
  // Removes every kind of stored browsing data of the web view's profile.
  virtual void clear_browsing_data() = 0;
  virtual void print() = 0;
  // Moves the web view into another window.
  virtual void reparent(NativeWindow& window) = 0;
  // Removes the web view from its window; the object answers from its last state afterwards.
  virtual void close() = 0;
  // Runs a script in that document, if its frame still shows it; results are not collected.
  virtual void evaluate_script_in_frame(const FrameDocument& frame, const std::string& script) = 0;
};

}  // namespace weft::platform
