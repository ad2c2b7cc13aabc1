#pragma once
// The HTTP client: a libsoup session with a cookie jar that is loaded from the ".cookies" file
// when the client is opened and written back to it on request.

#include <libsoup/soup.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace weft::http {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderPairs headers;
  std::vector<uint8_t> body;
};

struct HttpResponse {
  unsigned status = 0;
  HeaderPairs headers;
  std::vector<uint8_t> body;
};

inline constexpr std::string_view kCookieFileName = ".cookies";

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Creates the folder with its parents, opens (creating it when missing) its ".cookies" file for
  // reading and appending and loads the cookies in it. A file that does not load leaves the jar
  // empty; a folder or file that cannot be made or opened is an error.
  weft::Result<void> open_cookie_file(const std::filesystem::path& folder);
  // Rewrites the cookie file from the jar; done when this returns.
  weft::Result<void> save_cookies();

  // Sends a request and reads the whole answer. The jar supplies and receives the cookies.
  weft::Result<HttpResponse> fetch(const HttpRequest& request);

  SoupCookieJar* cookie_jar() const { return jar_; }
  const std::filesystem::path& cookie_file_path() const { return cookie_file_path_; }

 private:
  SoupCookieJar* jar_;
  SoupSession* session_;
  std::mutex file_mutex_;  // the cookie file's descriptor and its writes
  int cookie_file_ = -1;
  std::filesystem::path cookie_file_path_;
};

}  // namespace weft::http
