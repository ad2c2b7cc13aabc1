#pragma once
// A web view inside a native window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace weft::platform {

struct WebViewAttributes {
  std::string url;                           // the resolved address to load
  std::vector<std::string> document_start_scripts;  // run in every frame before the page's own scripts
  std::optional<std::string> user_agent;
  bool devtools = false;
  bool javascript_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool visible = true;
  bool drag_drop_enabled = true;
  std::optional<std::array<uint8_t, 4>> background_color;  // RGBA
};

struct WebViewCallbacks {
  // A message the page posted on the host message channel.
  std::function<void(std::string)> message_posted;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual uint64_t id() const = 0;
  virtual void load_url(const std::string& url) = 0;
  virtual std::string url() const = 0;
  // Runs a script in the main frame; results are not collected.
  virtual void evaluate_script(const std::string& script) = 0;
};

}  // namespace weft::platform
