#include "runtime/run.hpp"

#include <cstdlib>

#include "linux_platform.hpp"
#include "shell/app.hpp"
#include "window/window_creation.hpp"

namespace weft::runtime {

namespace {

// Until the asset server is wired, the local scheme answers every path with an empty page.
void serve_local_scheme(platform::SchemeRequest, platform::SchemeResponder respond) {
  platform::SchemeResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "text/html"}};
  response.body = "<!DOCTYPE html><html><head></head><body></body></html>";
  respond(std::move(response));
}

}  // namespace

keyloft::Result<void> run(shell::AppBuilder builder, keyloft::context::ApplicationContext context) {
  auto platform = platform::linux_gtk::LinuxPlatform::create();
  if (!platform) return std::unexpected(platform.error());

  shell::RunEnvironment environment;
  environment.platform = platform->get();
  environment.builtin_services = make_builtin_services();
  environment.create_window = [](const shell::AppHandle& app, const keyloft::context::WindowDefinition& definition) {
    return window::create_window(app, definition);
  };
  environment.prepare = [](const shell::AppHandle& app) {
    platform::WebEngineSettings engine;
    engine.data_directory = window::webview_data_directory(app->context());
    if (!app->context().variant.accepted_test_certificate_host.empty())
      engine.accepted_certificate_hosts.push_back(app->context().variant.accepted_test_certificate_host);
    (void)app->platform().configure_web_engine(engine);
    app->platform().register_scheme("weft", &serve_local_scheme);
  };

  auto outcome = shell::run_until_exit(std::move(builder), std::move(context), std::move(environment));
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->restart) shell::relaunch_current_process();
  std::exit(outcome->status);
}

}  // namespace weft::runtime
