/*
 * Wires the Linux platform into the shell. run builds an environment of built-in services, window
 * creation and a prepare step, and hands it to run_until_exit. It then relaunches the program if a
 * restart was asked for, and ends the process.
 */
#include "runtime/run.hpp"

#include <cstdlib>

#include "asset_protocol/asset_scheme.hpp"
#include "asset_protocol/local_url.hpp"
#include "asset_protocol/navigation_policy.hpp"
#include "bridge/access_gate.hpp"
#include "bridge/command_bridge.hpp"
#include "linux_platform.hpp"
#include "shell/app.hpp"
#include "window/window_creation.hpp"

namespace weft::runtime {

weft::Result<void> run(shell::AppBuilder builder, weft::context::ApplicationContext context) {
  auto platform = platform::linux_gtk::LinuxPlatform::create();
  if (!platform) return std::unexpected(platform.error());

  shell::RunEnvironment environment;
  environment.platform = platform->get();
  environment.builtin_services = make_builtin_services();
  environment.create_window = [](const shell::AppHandle& app, const weft::context::WindowDefinition& definition) {
    return window::create_window(app, definition);
  };
  // prepare runs once the App exists but before any service's setup. This puts the web engine
  // settings, the asset scheme, the navigation policy and the command bridge in place before
  // services start.
  environment.prepare = [](const shell::AppHandle& app) {
    platform::WebEngineSettings engine;
    engine.data_directory = window::webview_data_directory(app->context());
    if (!app->context().variant.accepted_test_certificate_host.empty())
      engine.accepted_certificate_hosts.push_back(app->context().variant.accepted_test_certificate_host);
    if (!app->context().variant.course_site_origin.empty())
      engine.preconnect_origins.push_back(app->context().variant.course_site_origin);
    (void)app->platform().configure_web_engine(engine);
    app->platform().register_scheme(std::string(asset_protocol::kAssetScheme), asset_protocol::asset_scheme_handler(app));
    app->platform().set_navigation_policy(asset_protocol::local_page_navigation_policy());
    bridge::install_command_bridge(app, bridge::authority_gate(app->context().authority), asset_protocol::app_base_url());
  };

  auto outcome = shell::run_until_exit(std::move(builder), std::move(context), std::move(environment));
  if (!outcome) return std::unexpected(outcome.error());
  // The relaunch comes before std::exit, so the new process starts while this one is still ending.
  // A failed run returns the error without exiting.
  if (outcome->restart) shell::relaunch_current_process();
  std::exit(outcome->status);
}

}  // namespace weft::runtime
