/*
 * Ties the HTTP client's cookie file to the application's run. setup opens the file in the
 * application cache folder named by the configured identifier, and the exit event saves the jar
 * back to it.
 */
#include "http/http_service.hpp"

#include <cstdio>

#include "app_path/base_directory.hpp"
#include "shell/app.hpp"

namespace weft::http {

weft::Result<std::filesystem::path> application_cache_folder(std::string_view identifier) {
  return app_path::resolve_base_directory(app_path::BaseDirectory::AppCache, identifier);
}

weft::Result<void> HttpService::setup(const shell::AppHandle& app) {
  auto folder = application_cache_folder(app->context().config.identifier);
  if (!folder) return std::unexpected(folder.error());
  return open_cookie_file(*folder);
}

void HttpService::on_event(const shell::AppHandle&, shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::Exit) save_at_exit();
}

void HttpService::save_at_exit() {
  // A failed save is only printed to stderr, since nothing at exit waits for an answer.
  if (auto saved = client_->save_cookies(); !saved) std::fprintf(stderr, "weft: http: %s\n", saved.error().message.c_str());
}

}  // namespace weft::http
