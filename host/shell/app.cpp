/*
 * Keeps the application's runtime state. Tables of windows and of child web views share one mutex,
 * and the page-message handler, the event emitter and the cleanup steps each have their own.
 * Lookups hold a lock only long enough to copy a shared_ptr or a result, and callbacks and
 * listeners run after it is released. Native web views are released on a later loop turn. An exit
 * starts with request_exit or the last window closing, passes to exit_requested, which services
 * may veto, and then the loop quits and finish_after_loop runs.
 */
#include "shell/app.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>

#include "base/panic.hpp"

// Declared for posix_spawn, which passes this process's environment on to the relaunched program.
extern char** environ;

namespace weft::shell {

// request_exit reaches the process end and the relaunch only through these two members, which
// default to std::exit and relaunch_current_process. The loop and the task runner are both built
// on the platform's main loop.
App::App(AppBuilder builder, weft::context::ApplicationContext context, platform::Platform& platform,
         std::vector<std::shared_ptr<Service>> builtin_services)
    : end_process([](int status) { std::exit(status); }),
      relaunch(&relaunch_current_process),
      context_(std::move(context)),
      platform_(platform),
      loop_(platform.main_loop()),
      tasks_(platform.main_loop()),
      invoke_key_(builder.invoke_key()),
      program_services_(builder.services()),
      builtin_services_(std::move(builtin_services)),
      command_handler_(builder.command_handler()) {}

bool App::has_window(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(label);
}

// The caller must hold windows_mutex_. A window's own web view is matched before the child table,
// and window_label, when given, receives the owning window's label. A window whose web view was
// moved or removed no longer matches.
platform::WebView* App::find_webview_locked(const std::string& webview_label, std::string* window_label) const {
  for (const auto& [label, record] : windows_) {
    if (record->webview && record->webview_label == webview_label) {
      if (window_label) *window_label = label;
      return record->webview.get();
    }
  }
  if (auto it = child_webviews_.find(webview_label); it != child_webviews_.end() && it->second->webview) {
    if (window_label) *window_label = it->second->window_label;
    return it->second->webview.get();
  }
  return nullptr;
}

bool App::has_webview(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  return find_webview_locked(label, nullptr) != nullptr;
}

// Window-owned web views come first, then child ones, each as a pair of window label and web-view
// label.
std::vector<App::WebviewIdentity> App::webviews() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<WebviewIdentity> out;
  for (const auto& [label, record] : windows_)
    if (record->webview) out.push_back({label, record->webview_label});
  for (const auto& [label, child] : child_webviews_) out.push_back({child->window_label, label});
  return out;
}

std::optional<std::string> App::webview_prepared_url(uint64_t webview_id) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [_, record] : windows_)
    if (record->webview && record->webview->id() == webview_id) return record->webview_url;
  for (const auto& [_, child] : child_webviews_)
    if (child->webview->id() == webview_id) return child->webview_url;
  return std::nullopt;
}

void App::add_child_webview(ChildWebviewRecord record) {
  std::lock_guard lock(windows_mutex_);
  auto label = record.label;
  child_webviews_[label] = std::make_shared<ChildWebviewRecord>(std::move(record));
}

// Returns false when no web view has the label. Otherwise it calls use once, after the lock is
// released, with the owning window's label.
bool App::with_webview(const std::string& webview_label,
                       const std::function<void(platform::WebView&, const std::string& window_label)>& use) {
  // The records are held, so that the use may change the tables.
  std::shared_ptr<WindowRecord> window;
  std::shared_ptr<ChildWebviewRecord> child;
  std::string window_label;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, record] : windows_)
      if (record->webview && record->webview_label == webview_label) window = record, window_label = label;
    if (!window) {
      auto it = child_webviews_.find(webview_label);
      if (it == child_webviews_.end()) return false;
      child = it->second;
      window_label = child->window_label;
    }
  }
  use(window ? *window->webview : *child->webview, window_label);
  return true;
}

// A window's own web view is detached, leaving the window record with an empty web-view label; a
// child record is erased. An unknown label returns before any listener runs. Listeners are copied
// under the lock and called after it, and the web view is destroyed on a later loop turn. The
// shared_ptr wrapper makes the posted lambda copyable.
void App::remove_webview(const std::string& webview_label) {
  std::unique_ptr<platform::WebView> gone;
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [_, record] : windows_) {
      if (record->webview && record->webview_label == webview_label) {
        gone = std::move(record->webview);
        record->webview_label.clear();
      }
    }
    if (!gone) {
      auto it = child_webviews_.find(webview_label);
      if (it == child_webviews_.end()) return;
      gone = std::move(it->second->webview);
      child_webviews_.erase(it);
    }
    listeners = webview_destroyed_listeners_;
  }
  for (const auto& listener : listeners) listener(webview_label);
  loop().post([gone = std::shared_ptr<platform::WebView>(std::move(gone))]() mutable { gone.reset(); });
}

// A child web view only changes owner. A window's own web view becomes a child record of the
// target window, taking its URL and resources, while the source window keeps its record with an
// empty label. An unknown label changes nothing.
void App::move_webview(const std::string& webview_label, const std::string& window_label) {
  std::lock_guard lock(windows_mutex_);
  if (auto it = child_webviews_.find(webview_label); it != child_webviews_.end()) {
    it->second->window_label = window_label;
    return;
  }
  for (const auto& [_, record] : windows_) {
    if (!record->webview || record->webview_label != webview_label) continue;
    auto child = std::make_shared<ChildWebviewRecord>();
    child->window_label = window_label;
    child->label = webview_label;
    child->webview = std::move(record->webview);
    child->webview_url = record->webview_url;
    child->resources = record->webview_resources;
    record->webview_label.clear();
    child_webviews_[webview_label] = std::move(child);
    return;
  }
}

void App::add_window(WindowRecord record) {
  std::lock_guard lock(windows_mutex_);
  auto label = record.label;
  windows_[label] = std::make_shared<WindowRecord>(std::move(record));
}

bool App::with_window(const std::string& label, const std::function<void(WindowRecord&)>& use) {
  std::shared_ptr<WindowRecord> record;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    record = it->second;
  }
  use(*record);  // outside the lock: the use may create or destroy windows
  return true;
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

// Window-owned web views are matched before child ones.
std::optional<App::WebviewIdentity> App::webview_by_id(uint64_t webview_id) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, record] : windows_)
    if (record->webview && record->webview->id() == webview_id) return WebviewIdentity{label, record->webview_label};
  for (const auto& [label, child] : child_webviews_)
    if (child->webview->id() == webview_id) return WebviewIdentity{child->window_label, label};
  return std::nullopt;
}

std::optional<App::WebviewIdentity> App::webview_by_label(const std::string& webview_label) const {
  std::lock_guard lock(windows_mutex_);
  std::string window_label;
  if (!find_webview_locked(webview_label, &window_label)) return std::nullopt;
  return WebviewIdentity{window_label, webview_label};
}

std::vector<std::string> App::webview_labels() const {
  std::vector<std::string> labels;
  for (auto& identity : webviews()) labels.push_back(std::move(identity.webview_label));
  return labels;
}

bool App::evaluate_script(const std::string& webview_label, std::string script) {
  return evaluate_script_in(webview_label, std::nullopt, std::move(script));
}

bool App::evaluate_script_in_frame(const std::string& webview_label, platform::FrameDocument frame, std::string script) {
  return evaluate_script_in(webview_label, frame, std::move(script));
}

// Only the label's existence is checked now. The script runs on a later loop turn, so true means
// queued, not run. The task holds a weak_ptr so it does not keep the App alive, and if the App or
// the web view is gone by then, the script is dropped. A frame selects that frame's document,
// otherwise the main document.
bool App::evaluate_script_in(const std::string& webview_label, std::optional<platform::FrameDocument> frame,
                             std::string script) {
  if (!has_webview(webview_label)) return false;
  std::weak_ptr<App> weak = weak_from_this();
  loop().post([weak, webview_label, frame, script = std::move(script)] {
    auto self = weak.lock();
    if (!self) return;
    self->with_webview(webview_label, [&](platform::WebView& webview, const std::string&) {
      if (frame) webview.evaluate_script_in_frame(*frame, script);
      else webview.evaluate_script(script);
    });
  });
  return true;
}

void App::set_page_message_handler(PageMessageHandler handler) {
  std::lock_guard lock(page_message_mutex_);
  page_message_handler_ = std::move(handler);
}

// Messages from a web view that is no longer in the tables are dropped. The handler is copied
// under its own mutex and called outside it.
void App::page_message_posted(const std::string& webview_label, const platform::PostedMessage& message) {
  std::string window_label;
  const bool found = with_webview(webview_label, [&](platform::WebView&, const std::string& window) { window_label = window; });
  if (!found) return;
  PageMessageHandler handler;
  {
    std::lock_guard lock(page_message_mutex_);
    handler = page_message_handler_;
  }
  if (handler) handler(WebviewIdentity{window_label, webview_label}, message);
}

// Returns the first built-in service with that name, or nullptr; program services are not
// searched.
std::shared_ptr<Service> App::builtin_service(std::string_view name) const {
  for (const auto& service : builtin_services_)
    if (service->name() == name) return service;
  return nullptr;
}

void App::on_webview_destroyed(std::function<void(const std::string& webview_label)> listener) {
  std::lock_guard lock(windows_mutex_);
  webview_destroyed_listeners_.push_back(std::move(listener));
}

// Unknown labels return at once. The window's record and every child web view owned by this window
// leave the tables together. Listeners hear each child label and then the window's own web-view
// label. If this was the last window and clean_up has not run, it becomes an exit request with no
// code.
void App::window_destroyed(const std::string& label) {
  std::shared_ptr<WindowRecord> record;
  bool last = false;
  std::vector<std::function<void(const std::string&)>> listeners;
  std::vector<std::string> gone_labels;
  std::vector<std::shared_ptr<ChildWebviewRecord>> children;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    record = std::move(it->second);
    windows_.erase(it);
    last = windows_.empty();
    // The web views a page added go with their window.
    for (auto child = child_webviews_.begin(); child != child_webviews_.end();) {
      if (child->second->window_label == label) {
        gone_labels.push_back(child->first);
        children.push_back(std::move(child->second));
        child = child_webviews_.erase(child);
      } else {
        ++child;
      }
    }
    if (record->webview) gone_labels.push_back(record->webview_label);
    if (!gone_labels.empty()) listeners = webview_destroyed_listeners_;
  }
  for (const auto& gone : gone_labels)
    for (const auto& listener : listeners) listener(gone);
  // The record (and its web view) is released on a later turn of the loop: the native window is
  // still in its destroy signal.
  loop().post([record = std::move(record), children = std::move(children)]() mutable {
    children.clear();
    record.reset();
  });
  if (last && !cleaned_up_) exit_requested(std::nullopt);
}

// When the loop has stopped, a posted task would never run, so the exit happens here: cleanup, a
// relaunch if a restart was requested, then end_process with the code. Otherwise exit_requested
// runs on the loop, and the strong reference keeps the App alive until then.
void App::request_exit(int code) {
  if (!loop().is_running()) {
    // The loop takes no more messages: clean up here and end with the requested code.
    clean_up();
    if (restart_requested_) relaunch();
    end_process(code);
    return;
  }
  auto self = shared_from_this();
  loop().post([self, code] { self->exit_requested(code); });
}

// The flag is set before request_exit so that both of its paths see it. A vetoed exit clears it
// again.
void App::request_restart() {
  restart_requested_ = true;
  request_exit(kRestartExitCode);
}

void App::set_event_emitter(EventEmitter emitter) {
  std::lock_guard lock(emitter_mutex_);
  emitter_ = std::move(emitter);
}

weft::Result<void> App::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  EventEmitter emitter;
  {
    std::lock_guard lock(emitter_mutex_);
    emitter = emitter_;
  }
  // Fails before set_event_emitter is called or while the emitter is empty. The emitter is called
  // outside its mutex.
  if (!emitter) return weft::fail("the event service is not running");
  return emitter(event, payload);
}

void App::add_cleanup(std::function<void()> step) {
  std::lock_guard lock(cleanup_mutex_);
  cleanup_steps_.push_back(std::move(step));
}

// Program services see each run event before built-in ones, and a service may change the event,
// for example by setting prevent_exit.
void App::dispatch_run_event(RunEvent& event) {
  auto self = shared_from_this();
  for (const auto& service : program_services_) service->on_event(self, event);
  for (const auto& service : builtin_services_) service->on_event(self, event);
}

// Built-in services are set up before program services, the reverse of event order. The first
// failure stops setup and is prefixed with the service's name.
weft::Result<void> App::set_up_services() {
  auto self = shared_from_this();
  for (const auto* list : {&builtin_services_, &program_services_}) {
    for (const auto& service : *list) {
      auto result = service->setup(self);
      if (!result) return weft::fail(std::string(service->name()) + ": " + result.error().message);
    }
  }
  return {};
}

void App::exit_requested(std::optional<int> code) {
  RunEvent event{RunEvent::Kind::ExitRequested, code};
  dispatch_run_event(event);
  // A veto keeps the loop running and also cancels a pending restart. Otherwise quitting the loop
  // lets run_until_exit go on to finish_after_loop.
  if (event.prevent_exit) {
    restart_requested_ = false;
    return;
  }
  loop().quit();
}

void App::finish_after_loop() {
  // The loop turns no more: a task waiting for the main thread fails instead of waiting for ever,
  // and the workers are joined, so that the exit hooks run with no task under way (running tasks
  // finish, queued ones are dropped).
  tasks_.shutdown();
  // Services hear Exit only after the loop has stopped and the tasks have shut down, and before
  // cleanup.
  RunEvent event{RunEvent::Kind::Exit, std::nullopt};
  dispatch_run_event(event);
  clean_up();
}

// Runs at most once, whether it is reached from finish_after_loop or from request_exit. Steps run
// in the order they were added, outside their mutex. Then application, window and web-view
// resources are cleared and each remaining window is hidden.
void App::clean_up() {
  if (cleaned_up_) return;
  cleaned_up_ = true;
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(cleanup_mutex_);
    steps.swap(cleanup_steps_);
  }
  for (auto& step : steps) step();
  // Every resource that pages hold, at application, window and web-view level.
  app_resources_.clear();
  for (const auto& label : window_labels()) {
    with_window(label, [](WindowRecord& record) {
      record.webview_resources->clear();
      record.window_resources->clear();
      record.window->hide();
    });
  }
}

// Must start on the main thread. prepare runs before services are set up, and a setup failure
// returns before the loop starts. Windows marked create are built in config order on the first
// loop turn, and Ready follows once all of them exist. After the loop quits, the status is always
// 0 and restart reflects the flag.
weft::Result<ExitOutcome> run_until_exit(AppBuilder builder, weft::context::ApplicationContext context,
                                            RunEnvironment environment) {
  platform::Platform& platform = *environment.platform;
  if (!platform.main_loop().is_main_thread()) weft::panic("the event loop must be created on the main thread");

  auto app = std::make_shared<App>(std::move(builder), std::move(context), platform,
                                   std::move(environment.builtin_services));
  if (environment.prepare) environment.prepare(app);
  if (auto setup = app->set_up_services(); !setup) return std::unexpected(setup.error());

  platform.main_loop().post([app, create = environment.create_window] {
    for (const auto& definition : app->context().config.app.windows) {
      if (!definition.create) continue;
      // A missing create callback fails the same way as a failed creation, and either one panics.
      auto created = create ? create(app, definition) : weft::fail("no window road");
      if (!created) weft::panic("Failed to setup app: " + created.error().message);
    }
    RunEvent ready{RunEvent::Kind::Ready, std::nullopt};
    app->dispatch_run_event(ready);
  });
  platform.main_loop().run();
  app->finish_after_loop();
  return ExitOutcome{0, app->restart_requested()};
}

// Reads the executable path from /proc/self/exe and the arguments from /proc/self/cmdline, where
// each argument ends with NUL. For a cmdline of app NUL --x NUL, arguments holds app and --x, and
// argv becomes the executable path, --x and a null terminator.
void relaunch_current_process() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;  // no path: nothing is started
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::stringstream text;
  text << cmdline.rdbuf();
  std::vector<std::string> arguments;
  std::string current;
  for (char c : text.str()) {
    if (c == '\0') {
      // Only text followed by a NUL becomes an argument; trailing bytes without one are left out.
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // argv[0] stays the program path; the rest are this process's arguments in order.
  std::vector<char*> argv;
  const std::string program = executable.string();
  argv.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < arguments.size(); ++i) argv.push_back(arguments[i].data());
  argv.push_back(nullptr);
  pid_t child = 0;
  posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // Not waited for: the new process outlives this one.
}

}  // namespace weft::shell
