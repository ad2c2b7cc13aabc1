/*
 * Wraps one libsoup session whose cookie jar is filled from a file and written back to it. The
 * constructor attaches the jar to the session, so every fetch sends and stores cookies through the
 * jar. open_cookie_file loads the file's records into the jar and keeps the file's descriptor.
 * save_cookies later rewrites the whole file from the jar through that descriptor. The descriptor
 * and its path are guarded by file_mutex_, while the jar's text is built before the lock is taken.
 */
#include "http/http_client.hpp"
#include "base/unique_fd.hpp"
#include "base/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "http/cookie_records.hpp"

namespace weft::http {

using weft::os_error_text;

namespace {


struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

// Takes ownership of the GError and frees it here, so callers must not free it again; a null error
// gives a generic message.
weft::Error gerror_to_error(GError* error) {
  weft::Error result{error ? error->message : "unknown error"};
  if (error) g_error_free(error);
  return result;
}


}  // namespace

// Adding the jar as a session feature is what makes fetch exchange cookies with it, with no
// further calls.
HttpClient::HttpClient() : jar_(soup_cookie_jar_new()), session_(soup_session_new()) {
  soup_session_add_feature(session_, SOUP_SESSION_FEATURE(jar_));
}

HttpClient::~HttpClient() {
  if (cookie_file_ >= 0) ::close(cookie_file_);
  g_object_unref(session_);
  g_object_unref(jar_);
}

weft::Result<void> HttpClient::open_cookie_file(const std::filesystem::path& folder) {
  std::error_code created;
  // A folder that already exists is not an error for create_directories; only a failure to make
  // one leaves the error code set.
  std::filesystem::create_directories(folder, created);
  if (created) return weft::fail("failed to create the folder " + folder.string() + ": " + os_error_text(created.value()));
  const std::filesystem::path path = folder / kCookieFileName;
  // O_RDWR with O_APPEND lets this code read the file by offset, and makes every later write in
  // save_cookies go to the end. Mode 0600 limits a newly made file to its owner.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return weft::fail("failed to open the cookie file " + path.string() + ": " + os_error_text(errno));

  std::string text;
  char buffer[8192];
  for (;;) {
    // pread at the text's current length reads the file from its start in chunks. An interrupted
    // read is retried; an error or the end of the file stops the loop with what was read so far.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a file that cannot be read loads as empty
    text.append(buffer, static_cast<size_t>(got));
  }
  // The count of loaded cookies is not used; lines that do not parse are simply skipped.
  load_cookie_records(jar_, text);

  // Only the swap of descriptor and path is locked. Opening again closes the earlier file, so one
  // descriptor is held at a time.
  std::lock_guard lock(file_mutex_);
  if (cookie_file_ >= 0) ::close(cookie_file_);
  cookie_file_ = fd;
  cookie_file_path_ = path;
  return {};
}

weft::Result<void> HttpClient::save_cookies() {
  // The text is built before the lock is taken, so the jar is read before the file is touched.
  const std::string text = cookie_records_text(jar_);
  std::lock_guard lock(file_mutex_);
  if (cookie_file_ < 0) return weft::fail("the cookie file is not open");
  // The file is open for appending: after truncation every write lands at its end.
  if (::ftruncate(cookie_file_, 0) != 0 || !weft::write_all(cookie_file_, text) || ::fsync(cookie_file_) != 0)
    return weft::fail("failed to write the cookie file " + cookie_file_path_.string() + ": " + os_error_text(errno));
  return {};
}

weft::Result<HttpResponse> HttpClient::fetch(const HttpRequest& request) {
  GError* error = nullptr;
  // On a parse failure, error is set and handed to gerror_to_error, which frees it.
  UriPtr uri(g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error));
  if (!uri) return std::unexpected(gerror_to_error(error));
  const char* scheme = g_uri_get_scheme(uri.get());
  // Only http and https get through, compared without regard to case; a file: URL, for example,
  // fails here before any message is made.
  if (!scheme || (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0))
    return weft::fail("unsupported URL scheme in " + request.url);
  ObjectPtr<SoupMessage> message(soup_message_new_from_uri(request.method.c_str(), uri.get()));
  if (!message) return weft::fail("invalid request for " + request.url);

  SoupMessageHeaders* request_headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers) soup_message_headers_append(request_headers, name.c_str(), value.c_str());
  if (!request.body.empty()) {
    // A body is attached only when one is given, and it is passed with no content type.
    BytesPtr body(g_bytes_new(request.body.data(), request.body.size()));
    soup_message_set_request_body_from_bytes(message.get(), nullptr, body.get());
  }

  // Sends the request and reads the whole answer into memory. A transport failure fills error,
  // while an HTTP error status still arrives as a normal response.
  BytesPtr body(soup_session_send_and_read(session_, message.get(), nullptr, &error));
  if (!body) return std::unexpected(gerror_to_error(error));

  HttpResponse response;
  response.status = soup_message_get_status(message.get());
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message.get()));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) response.headers.emplace_back(name, value);
  gsize size = 0;
  const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(body.get(), &size));
  // An empty body may come back as null data, in which case the response body stays empty.
  if (data) response.body.assign(data, data + size);
  return response;
}

}  // namespace weft::http
