#pragma once
// An HTTP client for pages with a persisted cookie file. Its commands are granted to no page, so
// the service takes none; it opens the cookie file at setup and writes it back at exit.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/http_client.hpp"
#include "shell/service.hpp"

namespace weft::http {

class HttpService final : public shell::Service {
 public:
  HttpService() : client_(std::make_unique<HttpClient>()) {}
  std::string_view name() const override { return "http"; }

  // Opens the cookie file in the application cache folder ($XDG_CACHE_HOME/<identifier>).
  weft::Result<void> setup(const shell::AppHandle& app) override;
  // At the exit event, writes the cookie file back and waits for it; a failure is only logged.
  void on_event(const shell::AppHandle& app, shell::RunEvent& event) override;

  // Opens the cookie file in a given folder (setup uses the application cache folder).
  weft::Result<void> open_cookie_file(const std::filesystem::path& folder) { return client_->open_cookie_file(folder); }
  // The exit hook's work, apart from the loop.
  void save_at_exit();

  HttpClient& client() { return *client_; }

 private:
  std::unique_ptr<HttpClient> client_;
};

// The application cache folder of an identifier (base directory AppCache): the user's cache
// folder, then the identifier; "unknown path" when the system gives no cache folder.
weft::Result<std::filesystem::path> application_cache_folder(std::string_view identifier);

}  // namespace weft::http
