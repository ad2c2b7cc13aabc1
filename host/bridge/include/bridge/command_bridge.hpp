#pragma once
// The host side of the command bridge: the command scheme handler (the normal road), the
// fallback road over the engine message channel, and the dispatch both share: invoke-key check,
// origin classification, the access decision and its gate, and the router to the services and
// the program's command handler.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bridge/access_gate.hpp"
#include "bridge/fallback_message.hpp"
#include "bridge/request_reading.hpp"
#include "patterns/url.hpp"
#include "platform/scheme.hpp"
#include "shell/app.hpp"

namespace weft::bridge {

// A request body or fallback message up to this size is parsed on the main thread as it comes;
// a larger one is read in pieces and parsed on a worker thread, so that other windows' calls go
// on meanwhile. A large call may therefore be dispatched after smaller calls made after it.
inline constexpr size_t kBodyParsedAtOnce = 64 * 1024;

// The line written to standard error for a request that carried a wrong invoke key.
inline constexpr std::string_view kWrongInvokeKeyLine = "weft: dropped a command request with a wrong invoke key\n";

// Every reply of the command scheme carries these.
platform::HeaderList access_control_headers();

// The command scheme's reply to an answered call.
platform::SchemeResponse command_reply_response(shell::CommandReply reply);

class CommandBridge {
 public:
  // `local_app_url` is the base URL of the embedded pages; one that does not parse is fatal.
  CommandBridge(std::weak_ptr<shell::App> app, std::shared_ptr<const AccessGate> gate, std::string_view local_app_url);

  // A request of the command scheme. Main thread; a large body is read in pieces and parsed on a
  // worker thread before the call is dispatched on the main thread.
  void handle_scheme_request(platform::SchemeRequest request, platform::SchemeResponder respond) const;

  // A message a document posted on the engine message channel: judged by the origin of that
  // document and answered in it. Main thread; a large message is parsed on a worker thread.
  void handle_fallback_message(const shell::App::WebviewIdentity& caller, const platform::PostedMessage& posted) const;

  // Checks the key, decides, and routes one read request; `deliver` receives the answer, or is
  // dropped unanswered when the key is wrong.
  void dispatch(const shell::App::WebviewIdentity& caller, CommandRequest request,
                shell::ReplySink::Delivery deliver) const;

 private:
  void handle_parsed_fallback_message(const shell::App::WebviewIdentity& caller, const platform::PostedMessage& posted,
                                      weft::Result<FallbackMessage> message) const;
  // Runs `work` on a worker thread and hands its result to `then` on the main thread; neither
  // runs once the application is gone.
  template <class Work, class Then>
  void off_main_thread(Work work, Then then) const;

  std::weak_ptr<shell::App> app_;
  std::shared_ptr<const AccessGate> gate_;
  weft::patterns::Url local_app_url_;  // parsed once
};

// Makes the application's bridge, registers the command scheme with the platform and installs
// the fallback road. `local_app_url` is the base URL of the embedded pages.
std::shared_ptr<CommandBridge> install_command_bridge(const shell::AppHandle& app, std::shared_ptr<const AccessGate> gate,
                                                      std::string local_app_url);

}  // namespace weft::bridge
