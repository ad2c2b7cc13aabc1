/*
 * Routes events between pages and host-side handlers. Page subscriptions live in pages_, keyed by
 * webview label and then by event, and are mirrored into each page by evaluated scripts. Host
 * subscriptions live in host_ with shared handlers. Every emission goes through deliver, which
 * serializes the payload once, sends a delivery script to each webview subscribed to the event and
 * then queues the event for host handlers. setup must run first: it stores the app that page
 * delivery uses and installs this service as the app's emitter and webview-destroy listener.
 */
#include "events/event_service.hpp"

#include "bridge/arguments.hpp"
#include "events/event_names.hpp"
#include "events/event_scripts.hpp"

namespace weft::events {

namespace {

weft::Result<std::string> read_event_name(const shell::CommandInvocation& invocation) {
  auto name = bridge::read_argument(invocation, "event", &bridge::to_string_value);
  if (!name) return std::unexpected(name.error());
  if (!is_valid_event_name(*name)) return weft::fail(bridge::argument_error("event", invocation.command, kEventNameRuleCause));
  return name;
}

weft::Result<EventTarget> read_target(const shell::CommandInvocation& invocation) {
  auto value = bridge::argument(invocation, "target");
  if (!value) return std::unexpected(value.error());
  auto target = read_event_target(**value);
  if (!target) return weft::fail(bridge::argument_error("target", invocation.command, target.error().message));
  return target;
}

weft::Result<nlohmann::json> read_payload(const shell::CommandInvocation& invocation) {
  auto value = bridge::optional_argument(invocation, "payload");
  if (!value) return std::unexpected(value.error());
  // An absent payload becomes JSON null.
  return *value ? **value : nlohmann::json();
}

std::string webview_gone(const std::string& label) { return "failed to evaluate a script: the webview `" + label + "` is gone"; }

}  // namespace

weft::Result<void> EventService::setup(const shell::AppHandle& app) {
  app_ = app;
  app->set_event_emitter(
      [this](const std::string& event, const nlohmann::ordered_json& payload) { return emit(event, payload); });
  app->on_webview_destroyed([this](const std::string& webview_label) { forget_webview(webview_label); });
  return {};
}

bool EventService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  if (invocation.command == "listen") {
    command_listen(app, invocation);
  } else if (invocation.command == "unlisten") {
    command_unlisten(app, invocation);
  } else if (invocation.command == "emit") {
    command_emit(invocation, false);
  } else if (invocation.command == "emit_to") {
    command_emit(invocation, true);
  } else {
    // Any other command name returns false without replying.
    return false;
  }
  return true;
}

void EventService::command_listen(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  auto event = read_event_name(invocation);
  if (!event) return invocation.reply.reject_text(event.error().message);
  auto target = read_target(invocation);
  if (!target) return invocation.reply.reject_text(target.error().message);
  auto handler = bridge::read_argument(invocation, "handler", &bridge::to_u32_value);
  if (!handler) return invocation.reply.reject_text(handler.error().message);

  // Page and host listeners draw ids from this one counter; an id taken here is used up even when
  // the script below fails.
  const uint32_t id = next_listener_id_.fetch_add(1);
  // The page's table is updated first, and pages_ records the subscription only after evaluation
  // succeeds, so a gone webview leaves no record on the host side.
  if (!app->evaluate_script(invocation.webview_label, listen_script(*event, *target, id, *handler)))
    return invocation.reply.reject_text(webview_gone(invocation.webview_label));
  {
    std::lock_guard lock(pages_mutex_);
    pages_[invocation.webview_label][*event].push_back({id, std::move(*target)});
  }
  invocation.reply.resolve(nlohmann::json(id));
}

void EventService::command_unlisten(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  auto event = read_event_name(invocation);
  if (!event) return invocation.reply.reject_text(event.error().message);
  auto id = bridge::read_argument(invocation, "eventId", &bridge::to_u32_value);
  if (!id) return invocation.reply.reject_text(id.error().message);

  if (!app->evaluate_script(invocation.webview_label, unlisten_script(*event, *id)))
    return invocation.reply.reject_text(webview_gone(invocation.webview_label));
  {
    std::lock_guard lock(pages_mutex_);
    // The id is removed under that event in every webview, not only the caller's; an event left
    // with no subscriptions is erased, so lookups find no empty list.
    for (auto& [_, events] : pages_) {
      auto it = events.find(*event);
      if (it == events.end()) continue;
      std::erase_if(it->second, [&](const Subscription& s) { return s.id == *id; });
      if (it->second.empty()) events.erase(it);
    }
  }
  invocation.reply.resolve(nlohmann::json(nullptr));
}

void EventService::command_emit(shell::CommandInvocation& invocation, bool with_target) {
  // Arguments are read in the order target (emit_to only), event, payload, and the first failure
  // rejects the call; plain emit reaches every recipient.
  Recipients recipients = Recipients::everyone();
  if (with_target) {
    auto target = read_target(invocation);
    if (!target) return invocation.reply.reject_text(target.error().message);
    recipients = Recipients::for_target(std::move(*target));
  }
  auto event = read_event_name(invocation);
  if (!event) return invocation.reply.reject_text(event.error().message);
  auto payload = read_payload(invocation);
  if (!payload) return invocation.reply.reject_text(payload.error().message);
  // When a page delivery fails the call is rejected and host handlers do not run.
  if (auto delivered = deliver(*event, recipients, *payload); !delivered)
    return invocation.reply.reject_text(delivered.error().message);
  invocation.reply.resolve(nlohmann::json(nullptr));
}

weft::Result<void> EventService::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  return emit_to(EventTarget::any(), event, payload);
}

weft::Result<void> EventService::emit_to(const EventTarget& target, std::string_view event,
                                            const nlohmann::ordered_json& payload) {
  // Host-side emits check the name here and fail with kHostEventNameError followed by the name;
  // emit reaches this with EventTarget::any().
  if (!is_valid_event_name(event)) return weft::fail(std::string(kHostEventNameError) + std::string(event));
  return deliver(event, Recipients::for_target(target), payload);
}

weft::Result<void> EventService::emit_to_window(std::string_view window_label, std::string_view event,
                                                   const nlohmann::ordered_json& payload) {
  if (!is_valid_event_name(event)) return weft::fail(std::string(kHostEventNameError) + std::string(event));
  return deliver(event, Recipients::for_window(std::string(window_label)), payload);
}

weft::Result<void> EventService::deliver(std::string_view event, const Recipients& recipients,
                                            const nlohmann::ordered_json& payload) {
  const std::string payload_json = shell::to_json_text(payload);
  // A failed page delivery returns at once, so webviews later in pages_ and all host handlers miss
  // the event.
  if (auto pages = deliver_to_pages(event, recipients, payload_json); !pages) return pages;
  deliver_to_host(event, recipients, payload_json);
  return {};
}

weft::Result<void> EventService::deliver_to_pages(std::string_view event, const Recipients& recipients,
                                                     const std::string& payload_json) {
  // app_ is held weakly; if the app is gone, the first webview with subscribers to the event fails
  // delivery. Scripts are evaluated while pages_mutex_ is held.
  auto app = app_.lock();
  std::lock_guard lock(pages_mutex_);
  for (const auto& [webview_label, events] : pages_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    std::vector<uint32_t> ids;
    for (const auto& subscription : it->second)
      if (recipients.accepts(subscription.target)) ids.push_back(subscription.id);
    // A script is sent even when no subscription accepts the recipients, with an empty id list.
    if (!app || !app->evaluate_script(webview_label, delivery_script(event, payload_json, ids)))
      return weft::fail(webview_gone(webview_label));
  }
  return {};
}

void EventService::deliver_to_host(std::string_view event, const Recipients& recipients,
                                   const std::string& payload_json) {
  {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back({std::string(event), recipients, payload_json});
    // Only one thread drains the queue at a time; an event emitted from inside a host handler is
    // queued and runs after the current event's handlers, not nested within them.
    if (delivering_) return;  // the running delivery takes it once its handlers have finished
    delivering_ = true;
  }
  while (true) {
    PendingHostEvent next{{}, Recipients::everyone(), {}};
    {
      std::lock_guard lock(pending_mutex_);
      if (pending_.empty()) {
        delivering_ = false;
        return;
      }
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    // Receivers are copied under host_mutex_ and called with no lock held, so a handler may
    // listen, unlisten or emit; the shared pointer keeps a handler alive even if it is unlistened
    // during the call.
    std::vector<std::pair<uint32_t, std::shared_ptr<HostEventHandler>>> receivers;
    {
      std::lock_guard lock(host_mutex_);
      if (auto it = host_.find(next.event); it != host_.end())
        for (const auto& subscription : it->second)
          if (next.recipients.accepts(subscription.target)) receivers.emplace_back(subscription.id, subscription.handler);
    }
    for (const auto& [id, handler] : receivers) (*handler)(HostEvent{id, next.payload_json});
  }
}

uint32_t EventService::listen(std::string event, EventTarget target, HostEventHandler handler) {
  const uint32_t id = next_listener_id_.fetch_add(1);
  std::lock_guard lock(host_mutex_);
  // The handler is stored behind a shared pointer so that delivery can copy it out of host_ and
  // call it without holding host_mutex_.
  host_[std::move(event)].push_back({id, std::move(target), std::make_shared<HostEventHandler>(std::move(handler))});
  return id;
}

void EventService::unlisten(uint32_t listener_id) {
  std::lock_guard lock(host_mutex_);
  for (auto it = host_.begin(); it != host_.end();) {
    std::erase_if(it->second, [&](const HostSubscription& s) { return s.id == listener_id; });
    // An event left with no handlers is erased; the iterator advances only past entries that
    // remain.
    it = it->second.empty() ? host_.erase(it) : std::next(it);
  }
}

bool EventService::has_page_listener(std::string_view event, std::string_view window_label) const {
  std::lock_guard lock(pages_mutex_);
  for (const auto& [_, events] : pages_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    for (const auto& subscription : it->second) {
      const auto kind = subscription.target.kind;
      // Only subscriptions targeting a Window or WebviewWindow with this label count, in any
      // webview; listeners with other targets never prevent closing.
      if ((kind == EventTarget::Kind::Window || kind == EventTarget::Kind::WebviewWindow) &&
          subscription.target.label == window_label)
        return true;
    }
  }
  return false;
}

std::vector<std::pair<uint32_t, EventTarget>> EventService::page_subscriptions(const std::string& webview_label,
                                                                               const std::string& event) const {
  std::vector<std::pair<uint32_t, EventTarget>> out;
  std::lock_guard lock(pages_mutex_);
  if (auto view = pages_.find(webview_label); view != pages_.end())
    if (auto it = view->second.find(event); it != view->second.end())
      for (const auto& subscription : it->second) out.emplace_back(subscription.id, subscription.target);
  return out;
}

void EventService::forget_webview(const std::string& webview_label) {
  std::lock_guard lock(pages_mutex_);
  // Called through the destroy hook installed by setup, so a destroyed webview's subscriptions are
  // no longer delivered to.
  pages_.erase(webview_label);
}

std::shared_ptr<EventService> event_service(const shell::App& app) {
  // Yields null when the "event" builtin service is missing or is not an EventService.
  return std::dynamic_pointer_cast<EventService>(app.builtin_service("event"));
}

bool close_requested(const shell::AppHandle& app, const std::string& window_label) {
  auto events = event_service(*app);
  // Without the event service nothing can prevent closing, so the window closes.
  if (!events) return true;
  // The answer is decided before emitting: any matching page listener prevents the close, the
  // event is still sent, and its delivery result is discarded.
  const bool prevent = events->has_page_listener(kCloseRequestedEvent, window_label);
  (void)events->emit_to_window(window_label, kCloseRequestedEvent, nullptr);
  return !prevent;
}

}  // namespace weft::events
