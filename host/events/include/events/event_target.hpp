#pragma once
// Who an event is for, and which subscriptions an emission reaches.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::events {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // AnyLabel, Window, Webview, WebviewWindow

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget any_label(std::string l) { return {Kind::AnyLabel, std::move(l)}; }
  static EventTarget window(std::string l) { return {Kind::Window, std::move(l)}; }
  static EventTarget webview(std::string l) { return {Kind::Webview, std::move(l)}; }
  static EventTarget webview_window(std::string l) { return {Kind::WebviewWindow, std::move(l)}; }

  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// Reads the JSON form, an object tagged by `kind`; the error is the reader's text.
weft::Result<EventTarget> read_event_target(const nlohmann::json& value);
// The JSON form: {"kind":"Window","label":"main"}, {"kind":"Any"}.
nlohmann::json event_target_json(const EventTarget& target);

// Which subscriptions one emission reaches.
class Recipients {
 public:
  // Every subscription of the name, whatever its target (emit, and emit_to with "Any").
  static Recipients everyone() { return Recipients(Mode::Everyone, {}); }
  // Subscriptions whose target is "Any" or passes the test for this emit target.
  static Recipients for_target(EventTarget target) {
    return target.kind == EventTarget::Kind::Any ? everyone() : Recipients(Mode::Target, std::move(target));
  }
  // The shell's window events: "Any", or "Window" or "WebviewWindow" with the window's label.
  static Recipients for_window(std::string window_label) {
    return Recipients(Mode::Window, EventTarget::window(std::move(window_label)));
  }

  bool accepts(const EventTarget& subscription) const;

 private:
  enum class Mode { Everyone, Target, Window };
  Recipients(Mode mode, EventTarget target) : mode_(mode), target_(std::move(target)) {}
  Mode mode_;
  EventTarget target_;
};

}  // namespace weft::events
