#include "http/http_service.hpp"

#include <glib.h>

#include <cstdio>

#include "shell/app.hpp"

namespace weft::http {

std::filesystem::path application_cache_folder(std::string_view identifier) {
  return std::filesystem::path(g_get_user_cache_dir()) / std::string(identifier);
}

keyloft::Result<void> HttpService::setup(const shell::AppHandle& app) {
  return open_cookie_file(application_cache_folder(app->context().config.identifier));
}

void HttpService::on_event(const shell::AppHandle&, shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::Exit) save_at_exit();
}

void HttpService::save_at_exit() {
  if (auto saved = client_->save_cookies(); !saved) std::fprintf(stderr, "weft: http: %s\n", saved.error().message.c_str());
}

}  // namespace weft::http
