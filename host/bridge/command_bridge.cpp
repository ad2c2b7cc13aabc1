/*
 * Receives page command calls by two roads: POST requests on the command scheme, and messages
 * posted on the engine channel. Each becomes a CommandRequest and goes through dispatch. Dispatch
 * checks the invoke key, classifies the caller's origin, asks the AccessGate for grants and routes
 * the call to the program's command handler or to a named service. Bodies larger than
 * kBodyParsedAtOnce are parsed through off_main_thread, and the call resumes on the main loop.
 * Replies go back either as scheme responses carrying access-control headers or as scripts
 * evaluated in the frame that posted.
 */
#include "bridge/command_bridge.hpp"

#include <unistd.h>

#include "base/panic.hpp"
#include "bridge/bridge_names.hpp"
#include "bridge/channel.hpp"
#include "bridge/fallback_message.hpp"
#include "bridge/origin.hpp"
#include "bridge/reply_scripts.hpp"
#include "shell/call_boundary.hpp"

namespace weft::bridge {

namespace {

// Builds a plain-text reply without access-control headers; each caller adds them itself.
platform::SchemeResponse text_response(uint16_t status, std::string text) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body = std::move(text);
  return response;
}

// Appends rather than replaces, so headers already set, such as Content-Type or the response-kind
// header, keep their place ahead of these.
void add_access_control_headers(platform::SchemeResponse& response) {
  for (auto& header : access_control_headers()) response.headers.push_back(std::move(header));
}

// The reply's text or bytes as they are, without a copy.
platform::SchemeBody scheme_body(shell::ReplyBody body) {
  // JSON text hands over its string; any other body is read as RawBytes.
  if (auto* json = std::get_if<shell::JsonText>(&body)) return std::move(json->text);
  return std::move(std::get<shell::RawBytes>(body));
}

// Every read or parse failure on the scheme road answers 500, with the reader's message as the
// text.
platform::SchemeResponse reading_failure(std::string text) {
  auto response = text_response(500, std::move(text));
  add_access_control_headers(response);
  return response;
}

// Turns the scheme responder into a reply delivery: each reply, ok or error, becomes one 200
// response built by command_reply_response.
shell::ReplySink::Delivery answer_by_reply(platform::SchemeResponder respond) {
  return [respond = std::move(respond)](shell::CommandReply reply) { respond(command_reply_response(std::move(reply))); };
}

// The reply of the fallback road: scripts in the document that posted the message.
void answer_by_script(shell::App& app, const std::string& webview_label, platform::FrameDocument frame,
                      const FallbackMessage& message, shell::CommandReply reply) {
  // A reply to the channel fetch command never travels over a channel, and neither does any reply
  // once the page reports the custom protocol blocked.
  const bool can_use_channel = message.cmd != kChannelFetchCommand && !message.custom_protocol_ipc_blocked;
  if (!reply.ok) {
    // Error replies are read as JSON text and passed to the page's error callback id, whatever
    // their shape.
    const auto& text = std::get<shell::JsonText>(reply.body).text;
    (void)app.evaluate_script_in_frame(webview_label, frame, fallback_callback_script(message.error, text));
    return;
  }
  // When there is no channel, JSON goes inline to the success callback, and raw bytes are turned
  // into a JSON array of numbers for the callback script.
  if (const auto* json = std::get_if<shell::JsonText>(&reply.body)) {
    // Only text that starts with '{' or '[' counts as structured. For example, "42" or "\"ok\"" is
    // inlined into the callback script even when a channel is allowed.
    const bool structured = !json->text.empty() && (json->text.front() == '{' || json->text.front() == '[');
    if (!(structured && can_use_channel)) {
      (void)app.evaluate_script_in_frame(webview_label, frame,
                                         fallback_callback_script(message.callback, json->text));
      return;
    }
  } else if (!can_use_channel) {
    (void)app.evaluate_script_in_frame(
        webview_label, frame, callback_script(message.callback, bytes_as_json_array(std::get<shell::RawBytes>(reply.body))));
    return;
  }
  // Structured JSON and raw bytes go over a one-shot channel when the channel is allowed. Without
  // a channel data queue the reply is dropped and no callback runs.
  if (auto queue = channel_data_queue(app))
    (void)send_over_oneshot_channel(app, webview_label, frame, message.callback, std::move(reply.body), *queue);
}

}  // namespace

// Any origin may read the reply, and the response-kind header is exposed so that page script can
// read whether the call succeeded.
platform::HeaderList access_control_headers() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", std::string(kResponseKindHeader)}};
}

// The status is 200 even for an error reply. The outcome travels only in the response-kind header,
// and Content-Type follows the body form: octet-stream for raw bytes, JSON otherwise.
platform::SchemeResponse command_reply_response(shell::CommandReply reply) {
  platform::SchemeResponse response;
  response.status = 200;
  const bool raw = std::holds_alternative<shell::RawBytes>(reply.body);
  response.headers = {{"Content-Type", raw ? "application/octet-stream" : "application/json"},
                      {std::string(kResponseKindHeader), reply.ok ? "ok" : "error"}};
  response.body = scheme_body(std::move(reply.body));
  add_access_control_headers(response);
  return response;
}

// Only a weak pointer travels with the task, so a pending parse does not keep the application
// alive.
template <class Work, class Then>
void CommandBridge::off_main_thread(Work work, Then then) const {
  auto app = app_.lock();
  if (!app) return;
  std::weak_ptr<shell::App> weak = app;
  app->tasks().spawn([weak, work = std::move(work), then = std::make_shared<Then>(std::move(then))]() mutable {
    // The result and `then` are held by shared pointers, so the lambda posted to the main loop
    // captures them without copying the result. If the application is gone by then, nothing is
    // posted and `then` never runs.
    auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
    if (auto strong = weak.lock()) strong->loop().post([result, then] { (*then)(std::move(*result)); });
  });
}

CommandBridge::CommandBridge(std::weak_ptr<shell::App> app, std::shared_ptr<const AccessGate> gate,
                             std::string_view local_app_url)
    : app_(std::move(app)), gate_(std::move(gate)), local_app_url_(weft::unwrap(weft::patterns::parse_url(local_app_url))) {}

void CommandBridge::handle_scheme_request(platform::SchemeRequest request, platform::SchemeResponder respond) const {
  // The preflight allows any request header, so the page's invoke-key, callback and error headers
  // can pass.
  if (request.method == "OPTIONS") {
    platform::SchemeResponse response;
    response.status = 200;
    response.headers = {{"Access-Control-Allow-Headers", "*"}};
    add_access_control_headers(response);
    respond(std::move(response));
    return;
  }
  // Any method other than POST gets 405 before the caller is looked up.
  if (request.method != "POST") {
    auto response = text_response(405, "only POST and OPTIONS are allowed");
    add_access_control_headers(response);
    respond(std::move(response));
    return;
  }
  auto app = app_.lock();
  std::optional<shell::App::WebviewIdentity> caller;
  if (app) caller = app->webview_by_id(request.webview_id);
  // A gone application and an unknown webview id both answer 500 with the same text.
  if (!caller) {
    auto response = text_response(500, "failed to acquire webview reference");
    add_access_control_headers(response);
    respond(std::move(response));
    return;
  }
  BodyKind kind = BodyKind::Unread;
  // read_command_head fills in `kind`. Unread means the call is dispatched at once with the head
  // as read, and no body is read.
  auto head = read_command_head(request, app->invoke_key(), kind);
  if (!head) {
    respond(reading_failure(std::move(head.error().message)));
    return;
  }
  if (kind == BodyKind::Unread) {
    dispatch(*caller, std::move(*head), answer_by_reply(std::move(respond)));
    return;
  }
  // The lambda copies the bridge (weak app pointer, gate and parsed URL) and the caller, because
  // read_body may finish after this call has returned.
  request.read_body([bridge = *this, caller = *caller, head = std::move(*head), kind,
                     respond = std::move(respond)](weft::Result<platform::RequestBody> body) mutable {
    if (!body) {
      respond(reading_failure(std::move(body.error().message)));
      return;
    }
    // For example, a body of 65536 bytes is parsed right here on the main thread, while one of
    // 65537 bytes goes to a worker thread.
    const bool small = body->size() <= kBodyParsedAtOnce;
    // go_on finishes both paths. It either stores the payload in the head and dispatches on the
    // main thread, or answers 500 with the parse error.
    auto go_on = [bridge, caller = std::move(caller), head = std::move(head),
                  respond = std::move(respond)](weft::Result<shell::CommandPayload> payload) mutable {
      if (!payload) {
        respond(reading_failure(std::move(payload.error().message)));
        return;
      }
      head.payload = std::move(*payload);
      bridge.dispatch(caller, std::move(head), answer_by_reply(std::move(respond)));
    };
    if (small) {
      go_on(read_command_payload(kind, std::move(*body)));
      return;
    }
    bridge.off_main_thread([kind, body = std::move(*body)]() mutable { return read_command_payload(kind, std::move(body)); },
                           std::move(go_on));
  });
}

void CommandBridge::handle_fallback_message(const shell::App::WebviewIdentity& caller,
                                            const platform::PostedMessage& posted) const {
  // Uses the same threshold as the scheme road, measured on the length of the posted text.
  if (posted.text.view().size() <= kBodyParsedAtOnce) {
    handle_parsed_fallback_message(caller, posted, parse_fallback_message(posted.text.view()));
    return;
  }
  // `posted` is captured by value in both lambdas, because the reference passed in does not have
  // to outlive this call.
  off_main_thread([posted]() { return parse_fallback_message(posted.text.view()); },
                  [bridge = *this, caller, posted](weft::Result<FallbackMessage> message) mutable {
                    bridge.handle_parsed_fallback_message(caller, posted, std::move(message));
                  });
}

void CommandBridge::handle_parsed_fallback_message(const shell::App::WebviewIdentity& caller,
                                                   const platform::PostedMessage& posted,
                                                   weft::Result<FallbackMessage> message) const {
  auto app = app_.lock();
  if (!app) return;
  // A message that fails to parse is reported in the posting frame's console as a JSON string, and
  // neither page callback is called.
  if (!message) {
    (void)app->evaluate_script_in_frame(caller.webview_label, posted.frame,
                                        "console.error(" + shell::to_json_text(nlohmann::json(message.error().message)) + ")");
    return;
  }
  CommandRequest request;
  request.command = message->cmd;
  request.callback = message->callback;
  request.error = message->error;
  // The posting document's own origin, as the engine knows it: a frame is judged by itself,
  // never by the page around it, and a long address costs nothing here.
  request.origin = posted.origin;
  request.headers = message->headers;
  request.payload = std::move(message->payload);
  request.invoke_key = message->invoke_key;
  std::weak_ptr<shell::App> weak = app;
  // The reply lambda keeps only a weak pointer plus the parsed message, whose callback id, error
  // id and options decide how answer_by_script replies.
  dispatch(caller, std::move(request),
           [weak, label = caller.webview_label, frame = posted.frame, message = std::move(*message)](shell::CommandReply reply) {
             if (auto strong = weak.lock()) answer_by_script(*strong, label, frame, message, std::move(reply));
           });
}

void CommandBridge::dispatch(const shell::App::WebviewIdentity& caller, CommandRequest request,
                             shell::ReplySink::Delivery deliver) const {
  auto app = app_.lock();
  if (!app) return;
  // The origin is classified against the local app URL, parsed once at construction.
  const auto origin = classify_origin(request.origin, local_app_url_);

  const std::string& key = app->invoke_key();
  // A wrong key drops the call. `deliver` is never called, so a scheme request gets no response at
  // all, and the only trace is one line on standard error.
  if (request.invoke_key.size() != key.size() || request.invoke_key != key) {
    (void)!::write(STDERR_FILENO, kWrongInvokeKeyLine.data(), kWrongInvokeKeyLine.size());
    return;
  }

  shell::CommandInvocation invocation;
  invocation.window_label = caller.window_label;
  invocation.webview_label = caller.webview_label;
  invocation.payload = std::move(request.payload);
  invocation.headers = std::move(request.headers);
  invocation.full_command = std::move(request.command);
  invocation.callback = request.callback;
  invocation.error = request.error;
  invocation.reply = shell::ReplySink(std::move(deliver));
  shell::ReplySink reply = invocation.reply;  // kept to answer for a handler that declines

  const std::string& name = invocation.full_command;
  auto answer = gate_->decide(name, caller.window_label, caller.webview_label, origin);
  invocation.grants = std::move(answer.grants);

  // For example, "plugin:fs|read_file" gives service "fs" and command "read_file". Anything after
  // a second '|' is cut off, and "plugin:fs" gives an empty command.
  const bool is_service_command = name.size() >= kServiceCommandPrefix.size() && name.starts_with(kServiceCommandPrefix);
  std::string_view service_name;
  std::string_view command_part;
  if (is_service_command) {
    std::string_view rest = std::string_view(name).substr(kServiceCommandPrefix.size());
    const size_t bar = rest.find('|');
    service_name = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      command_part = rest.substr(bar + 1);
      command_part = command_part.substr(0, command_part.find('|'));
    }
  }

  // Service commands need grants, and so does every command when the program has a manifest of its
  // own; the channel fetch command is exempt. A plain command without a manifest runs even when
  // the gate refused it.
  if ((is_service_command || answer.has_app_manifest) && name != kChannelFetchCommand && !invocation.grants) {
    reply.reject_text("Command " + name + " not allowed by ACL");
    return;
  }

  // From here on the call's own work runs: an exception that escapes it, here or in the tasks and
  // main-thread work it starts, rejects this call and no other.
  const auto call = std::make_shared<const shell::CallInProgress>(shell::CallInProgress{name, reply});
  shell::run_for_call(call, [&] {
    if (!is_service_command) {
      invocation.command = name;
      const auto& handler = app->command_handler();
      // A missing handler and a handler that returns false both reject the call as not found.
      if (!handler || !handler(app, invocation)) reply.reject_text("Command " + call->command + " not found");
      return;
    }
    const std::string command(command_part);
    const std::string service(service_name);
    invocation.command = command;
    // Program services are searched before built-in ones, so the first service registered under
    // the name wins. A false from that service rejects with the command name, and no matching
    // service rejects with the plugin name.
    for (const auto* services : {&app->program_services(), &app->builtin_services()}) {
      for (const auto& registered : *services) {
        if (registered->name() != service) continue;
        if (!registered->handle_command(app, invocation)) reply.reject_text("Command " + command + " not found");
        return;
      }
    }
    reply.reject_text("plugin " + service + " not found");
  });
}

std::shared_ptr<CommandBridge> install_command_bridge(const shell::AppHandle& app, std::shared_ptr<const AccessGate> gate,
                                                      std::string local_app_url) {
  // The registered closures share ownership of the bridge, so it lives as long as the platform and
  // the app keep those closures.
  auto bridge = std::make_shared<CommandBridge>(app, std::move(gate), std::move(local_app_url));
  app->platform().register_scheme(std::string(kCommandScheme),
                                  [bridge](platform::SchemeRequest request, platform::SchemeResponder respond) {
                                    bridge->handle_scheme_request(std::move(request), std::move(respond));
                                  });
  app->set_page_message_handler([bridge](const shell::App::WebviewIdentity& caller, const platform::PostedMessage& posted) {
    bridge->handle_fallback_message(caller, posted);
  });
  return bridge;
}

}  // namespace weft::bridge
