#pragma once
// The event service: the four page commands (listen, unlisten, emit, emit_to), the tables of
// page and host subscriptions, delivery into pages, and the host-side API other services use.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "events/event_target.hpp"
#include "shell/app.hpp"
#include "shell/service.hpp"

namespace weft::events {

// What a host-side handler receives.
struct HostEvent {
  uint32_t id = 0;           // the receiving subscription's listener id
  std::string payload_json;  // the payload as compact JSON text ("null" when none)
};
using HostEventHandler = std::function<void(const HostEvent&)>;

class EventService final : public shell::Service {
 public:
  std::string_view name() const override { return "event"; }
  // Remembers the application, installs the host-side emitter and forgets the subscriptions of
  // web views that are destroyed.
  weft::Result<void> setup(const shell::AppHandle& app) override;
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;

  // Host side. The emits check the name rule and fail with the host-side text. Payloads are
  // ordered JSON: receivers get the members in the order the sender wrote them.
  weft::Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload);
  weft::Result<void> emit_to(const EventTarget& target, std::string_view event, const nlohmann::ordered_json& payload);
  // The shell's window events: "Any", and "Window" or "WebviewWindow" with the window's label.
  weft::Result<void> emit_to_window(std::string_view window_label, std::string_view event,
                                       const nlohmann::ordered_json& payload);
  uint32_t listen(std::string event, EventTarget target, HostEventHandler handler);
  void unlisten(uint32_t listener_id);
  // Whether some web view holds a page subscription for the event whose target is "Window" or
  // "WebviewWindow" with this window label.
  bool has_page_listener(std::string_view event, std::string_view window_label) const;

  // The page subscriptions of one web view and event, in registration order (for tests).
  std::vector<std::pair<uint32_t, EventTarget>> page_subscriptions(const std::string& webview_label,
                                                                   const std::string& event) const;

 private:
  struct Subscription {
    uint32_t id;
    EventTarget target;
  };
  struct HostSubscription {
    uint32_t id;
    EventTarget target;
    std::shared_ptr<HostEventHandler> handler;
  };
  struct PendingHostEvent {
    std::string event;
    Recipients recipients;
    std::string payload_json;
  };

  weft::Result<void> deliver(std::string_view event, const Recipients& recipients, const nlohmann::ordered_json& payload);
  weft::Result<void> deliver_to_pages(std::string_view event, const Recipients& recipients,
                                         const std::string& payload_json);
  void deliver_to_host(std::string_view event, const Recipients& recipients, const std::string& payload_json);
  void forget_webview(const std::string& webview_label);

  void command_listen(const shell::AppHandle& app, shell::CommandInvocation& invocation);
  void command_unlisten(const shell::AppHandle& app, shell::CommandInvocation& invocation);
  void command_emit(shell::CommandInvocation& invocation, bool with_target);

  std::weak_ptr<shell::App> app_;
  std::atomic<uint32_t> next_listener_id_{0};

  // Page subscriptions: web-view label → event name → subscriptions. Emits hold the lock over
  // the whole walk of the web views.
  mutable std::mutex pages_mutex_;
  std::map<std::string, std::map<std::string, std::vector<Subscription>, std::less<>>, std::less<>> pages_;

  // Host subscriptions, and events that arrived while handlers were running.
  mutable std::mutex host_mutex_;
  std::map<std::string, std::vector<HostSubscription>, std::less<>> host_;
  std::mutex pending_mutex_;  // guards pending_ and delivering_
  std::deque<PendingHostEvent> pending_;
  bool delivering_ = false;
};

// The application's event service, or null.
std::shared_ptr<EventService> event_service(const shell::App& app);

// The close-request rule: delivers "weft://close-requested" to the window's listeners and says
// whether the window may close (false when a page listens with the window's own target).
bool close_requested(const shell::AppHandle& app, const std::string& window_label);

}  // namespace weft::events
