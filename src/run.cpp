/*
 * Assembles and starts the program: make_program_builder registers the services and the command
 * handler, run_with lets a test program change that builder, and build_context_on_thread runs the
 * context factory on a separate 8 MiB thread and joins it before the shell takes both. The calling
 * thread and the context thread share a ContextSlot through a shared_ptr, so the slot lives as
 * long as either side holds it. A panic inside the factory leaves the slot's context empty, and
 * the caller turns that into an exit with weft::kFatalExitStatus.
 */
#include "program/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

#include "autostart/autostart_service.hpp"
#include "base/panic.hpp"
#include "fs_dialog/dialog_service.hpp"
#include "fs_dialog/fs_service.hpp"
#include "http/http_service.hpp"
#include "opener/opener_service.hpp"
#include "os/os_service.hpp"
#include "process/process_service.hpp"
#include "runtime/run.hpp"
#include "single_instance/single_instance_service.hpp"
#include "store/store_service.hpp"

namespace keyloft {

namespace {

// What the context thread hands back: the context, or nothing when the build panicked.
struct ContextSlot {
  ContextFactory factory = nullptr;
  std::optional<weft::context::ApplicationContext> context;
};

void* context_thread_body(void* data) {
  // The heap-allocated shared_ptr from build_context_on_thread is copied out and then deleted, so
  // the thread holds exactly one reference of its own from here on.
  auto* slot = static_cast<std::shared_ptr<ContextSlot>*>(data);
  std::shared_ptr<ContextSlot> shared = *slot;
  delete slot;
  weft::set_current_thread_name(kContextThreadName);
  // A panic in the factory is caught here and leaves context unset; the joining thread reads an
  // empty slot as a failed build.
  weft::run_catching_panic([&] { shared->context.emplace(shared->factory()); });
  return nullptr;
}

std::string os_error_debug(int code) {
  // Puts an errno code into the form "Os { code: N, message: \"...\" }", with strerror's text as
  // the message.
  return "Os { code: " + std::to_string(code) + ", message: \"" + std::strerror(code) + "\" }";
}

template <class T>
void register_or_die(weft::shell::AppBuilder& builder, std::shared_ptr<T> service) {
  unwrap(builder.register_service(std::move(service)));
}

}  // namespace

std::vector<std::string> autostart_launch_arguments() { return {"--flag1", "--flag2"}; }

weft::shell::AppBuilder make_program_builder() {
  weft::shell::AppBuilder builder;
  register_or_die(builder, std::make_shared<weft::single_instance::SingleInstanceService>(&on_second_instance));
  register_or_die(builder, std::make_shared<weft::store::StoreService>(weft::store::StoreOptions{}));
  register_or_die(builder, std::make_shared<weft::process::ProcessService>());
  register_or_die(builder, std::make_shared<weft::os::OsService>());
  register_or_die(builder, std::make_shared<weft::http::HttpService>());
  register_or_die(builder, std::make_shared<weft::fs_dialog::FsService>());
  register_or_die(builder, std::make_shared<weft::fs_dialog::DialogService>());
  register_or_die(builder, std::make_shared<weft::autostart::AutostartService>(weft::autostart::LauncherKind::AppleScript,
                                                                              autostart_launch_arguments()));
  register_or_die(builder, std::make_shared<weft::opener::OpenerService>(/*open_links=*/true));
  builder.set_command_handler(&handle_command);
  return builder;
}

weft::context::ApplicationContext build_context_on_thread(ContextFactory factory) {
  // kContextThreadName is a constant, so this check only matters if the name is ever edited to
  // hold a NUL.
  if (kContextThreadName.find('\0') != std::string_view::npos) weft::panic("thread name may not contain interior null bytes");
  auto slot = std::make_shared<ContextSlot>();
  slot->factory = factory;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStackBytes);
  pthread_t thread;
  auto* handed = new std::shared_ptr<ContextSlot>(slot);
  const int error = pthread_create(&thread, &attributes, &context_thread_body, handed);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    // When pthread_create fails, no thread exists to delete the handed-over reference, so it is
    // released here before the panic.
    delete handed;
    weft::panic("unable to create thread with 8MiB stack: " + os_error_debug(error));
  }
  // The join orders the thread's write of the slot before the read below, so no lock is needed.
  pthread_join(thread, nullptr);

  if (!slot->context) {
    const std::string line = std::string(kContextPanicMessage) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(weft::kFatalExitStatus);
  }
  return std::move(*slot->context);
}

void run_with(ContextFactory factory, const std::function<void(weft::shell::AppBuilder&)>& customize) {
  weft::shell::AppBuilder builder = make_program_builder();
  // The customisation runs before the context exists, so it can change only the builder.
  if (customize) customize(builder);
  weft::context::ApplicationContext context = build_context_on_thread(factory);
  auto result = weft::runtime::run(std::move(builder), std::move(context));
  // run() returns only with an error.
  weft::panic(std::string(kRunFailureMessage) + ": " + (result ? std::string("the event loop returned") : result.error().message));
}

void run() { run_with(&context::make_application_context); }

}  // namespace keyloft
