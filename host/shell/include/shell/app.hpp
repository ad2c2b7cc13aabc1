#pragma once
// The running application: context, platform, services, windows, and the exit sequence.
// Shared by reference count with every callback and hook (AppHandle).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/application_context.hpp"
#include "platform/platform.hpp"
#include "shell/builder.hpp"
#include "shell/call_boundary.hpp"
#include "shell/resource_table.hpp"
#include "shell/service.hpp"
#include "shell/task_runtime.hpp"

namespace weft::shell {

// A window of the shell with its web view, if it has one.
struct WindowRecord {
  std::string label;
  std::unique_ptr<platform::NativeWindow> window;
  std::string webview_label;  // empty without a web view
  std::unique_ptr<platform::WebView> webview;
  // The address the web view was prepared with: its pages' origin for the local schemes, whatever
  // it shows later.
  std::string webview_url;
  // What the window's pages created: one table for the window, one for its web view.
  std::shared_ptr<ResourceTable> window_resources = std::make_shared<ResourceTable>();
  std::shared_ptr<ResourceTable> webview_resources = std::make_shared<ResourceTable>();
};

// A further web view that a page added to a window (or moved into another one).
struct ChildWebviewRecord {
  std::string window_label;
  std::string label;
  std::unique_ptr<platform::WebView> webview;
  std::string webview_url;  // as in WindowRecord
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
};

class App : public std::enable_shared_from_this<App> {
 public:
  App(AppBuilder builder, weft::context::ApplicationContext context, platform::Platform& platform,
      std::vector<std::shared_ptr<Service>> builtin_services);

  const weft::context::ApplicationContext& context() const { return context_; }
  platform::Platform& platform() { return platform_; }
  // The main loop; work posted to it during a command call runs as part of that call.
  platform::MainLoop& loop() { return loop_; }
  // The worker threads for commands that run as tasks, and the hand-over to the main thread.
  TaskRuntime& tasks() { return tasks_; }
  const std::string& invoke_key() const { return invoke_key_; }
  // The program's services in registration order, then the shell's built-in ones.
  const std::vector<std::shared_ptr<Service>>& program_services() const { return program_services_; }
  const std::vector<std::shared_ptr<Service>>& builtin_services() const { return builtin_services_; }
  const CommandHandler& command_handler() const { return command_handler_; }
  // The built-in service of that name, or null.
  std::shared_ptr<Service> builtin_service(std::string_view name) const;

  // Window table. The lock guards the table only; native calls happen on the main thread.
  bool has_window(const std::string& label) const;
  bool has_webview(const std::string& label) const;
  void add_window(WindowRecord record);
  // Runs `use` on the record of that label, on the main thread; false when there is none.
  bool with_window(const std::string& label, const std::function<void(WindowRecord&)>& use);
  std::vector<std::string> window_labels() const;

  // Web views, found by label or by the platform's id (as scheme requests carry it).
  struct WebviewIdentity {
    std::string window_label;
    std::string webview_label;
  };
  std::optional<WebviewIdentity> webview_by_id(uint64_t webview_id) const;
  std::optional<WebviewIdentity> webview_by_label(const std::string& webview_label) const;
  std::vector<std::string> webview_labels() const;
  // Every web view with its window's label.
  std::vector<WebviewIdentity> webviews() const;
  // The address the web view with this platform id was prepared with; none when unknown.
  std::optional<std::string> webview_prepared_url(uint64_t webview_id) const;
  // Adds a further web view to a window.
  void add_child_webview(ChildWebviewRecord record);
  // Runs `use` with the web view of that label and its window's label, on the main thread; false
  // when there is none.
  bool with_webview(const std::string& webview_label,
                    const std::function<void(platform::WebView&, const std::string& window_label)>& use);
  // Forgets a web view (closed by a page); it is released on a later turn of the loop.
  void remove_webview(const std::string& webview_label);
  // Records that a web view now lives in another window.
  void move_webview(const std::string& webview_label, const std::string& window_label);
  // Hands a script to the main thread, to be evaluated in that web view's page. Every script the
  // host runs in a page goes this way, so scripts for one page run in the order they were sent.
  // False when no web view has this label; a web view that goes away meanwhile gets nothing.
  bool evaluate_script(const std::string& webview_label, std::string script);
  // The same for one document of one of the page's frames (the frame that posted a message);
  // a document the frame has left meanwhile gets nothing.
  bool evaluate_script_in_frame(const std::string& webview_label, platform::FrameDocument frame, std::string script);
  // The fallback road of the command bridge: a text a document posted on the engine message
  // channel, with the calling web view, the posting frame and its origin. Installed by the bridge.
  using PageMessageHandler = std::function<void(const WebviewIdentity& caller, const platform::PostedMessage& message)>;
  void set_page_message_handler(PageMessageHandler handler);
  // The web view reports a posted message (main thread); ignored when the web view is gone.
  void page_message_posted(const std::string& webview_label, const platform::PostedMessage& message);
  // Called, on the main thread, with the web view's label when a window with a web view is gone.
  void on_webview_destroyed(std::function<void(const std::string& webview_label)> listener);
  // The window's native object reports that it is gone: forget it; the last one ends the program.
  void window_destroyed(const std::string& label);

  // Exit and restart. Callable from any thread.
  void request_exit(int code);
  void request_restart();
  bool restart_requested() const { return restart_requested_; }

  // Host-side emission of an event to every page that listens ("Any" target). The event service
  // installs the emitter in its setup; before that, emitting fails. The payload is ordered JSON,
  // so pages receive its members in the order the host wrote them; an `nlohmann::json` value
  // converts to it (with its members sorted, as that type keeps them).
  using EventEmitter =
      std::function<weft::Result<void>(const std::string& event, const nlohmann::ordered_json& payload)>;
  void set_event_emitter(EventEmitter emitter);
  weft::Result<void> emit(const std::string& event, const nlohmann::ordered_json& payload);

  // The application's resource table (stores live here).
  ResourceTable& app_resources() { return app_resources_; }

  // Something the clean-up step releases (tray icons, resources pages hold).
  void add_cleanup(std::function<void()> step);

  // Sends a loop event to every service's hook: the program's in registration order, then the
  // built-in ones.
  void dispatch_run_event(RunEvent& event);

  // Start-up and the exit sequence (used by run()).
  weft::Result<void> set_up_services();
  void exit_requested(std::optional<int> code);  // main thread
  void finish_after_loop();                      // workers joined, exit event, then clean-up
  void clean_up();

  // How the process ends when an exit request cannot be handed to the loop; replaced by tests.
  std::function<void(int status)> end_process;
  // Starts the new process of a restart; replaced by tests.
  std::function<void()> relaunch;

 private:
  bool evaluate_script_in(const std::string& webview_label, std::optional<platform::FrameDocument> frame,
                          std::string script);

  weft::context::ApplicationContext context_;
  platform::Platform& platform_;
  CallAwareLoop loop_;
  // Before everything that tasks or the workers' timers use, so that it goes last.
  TaskRuntime tasks_;
  std::string invoke_key_;
  std::vector<std::shared_ptr<Service>> program_services_;
  std::vector<std::shared_ptr<Service>> builtin_services_;
  CommandHandler command_handler_;

  mutable std::mutex windows_mutex_;  // guards windows_
  std::map<std::string, std::shared_ptr<WindowRecord>> windows_;
  std::map<std::string, std::shared_ptr<ChildWebviewRecord>> child_webviews_;  // guarded by windows_mutex_
  std::vector<std::function<void(const std::string&)>> webview_destroyed_listeners_;  // guarded by windows_mutex_
  // The web view of that label (windows_mutex_ held); null when there is none.
  platform::WebView* find_webview_locked(const std::string& webview_label, std::string* window_label) const;

  std::mutex page_message_mutex_;  // guards page_message_handler_
  PageMessageHandler page_message_handler_;
  ResourceTable app_resources_;
  std::mutex emitter_mutex_;  // guards emitter_
  EventEmitter emitter_;
  std::mutex cleanup_mutex_;  // guards cleanup_steps_
  std::vector<std::function<void()>> cleanup_steps_;
  std::atomic<bool> restart_requested_{false};
  bool cleaned_up_ = false;
};

// The outcome of a run: the process's status, and whether a restart was asked for.
struct ExitOutcome {
  int status = 0;
  bool restart = false;
};

// What the shell needs besides builder and context: the platform, its own services, and the roads
// that the built-in rooms provide.
struct RunEnvironment {
  platform::Platform* platform = nullptr;
  std::vector<std::shared_ptr<Service>> builtin_services;
  // Creates a configured window (the window room's creation road).
  std::function<weft::Result<void>(const AppHandle&, const weft::context::WindowDefinition&)> create_window;
  // Called once the application exists, before the services' setup: registers schemes and the like.
  std::function<void(const AppHandle&)> prepare;
};

// Start-up, the loop and the exit sequence. Returns when the loop has ended and the services have
// been told; an error when start-up failed.
weft::Result<ExitOutcome> run_until_exit(AppBuilder builder, weft::context::ApplicationContext context,
                                            RunEnvironment environment);

// Relaunches the program's own executable with this process's arguments (the program path
// excluded), without waiting for it. Failures are swallowed, as the old process ends anyway.
void relaunch_current_process();

}  // namespace weft::shell
