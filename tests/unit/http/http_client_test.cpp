/*
 * Tests the HTTP client and its service against a loopback server that runs on its own thread,
 * answers each accepted connection with the next canned response, and records the raw bytes of
 * every request it read. Each test gets a fresh temporary folder from the fixture. Cookie files
 * are opened there, saved, and read back as text to see which cookies lasted. A fetch gives either
 * a response with status, headers and body, or an error with a message. The recorded requests show
 * what went over the wire, including the Cookie header a second client sends after reloading the
 * file.
 */
#include "http/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "http/http_service.hpp"

namespace weft::http {
namespace {

namespace fs = std::filesystem;

// A loopback HTTP/1.1 server that answers each connection with the next canned response and
// keeps the requests it read.
class LoopbackServer {
 public:
  // The address has port zero, so bind lets the kernel pick a free port, and getsockname reads
  // that port back for url(). The serving thread starts last because serve() uses both the
  // listener and the responses.
  explicit LoopbackServer(std::vector<std::string> responses) : responses_(std::move(responses)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Once listen returns, connections queue even before the thread calls accept, so a fetch made
    // right after construction finds the port open.
    EXPECT_EQ(::listen(listener_, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // shutdown on the listening socket makes a blocked accept fail on Linux, so serve() returns even
  // when fewer connections came than responses. join comes before close so the thread never uses a
  // closed descriptor.
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Returns a copy under the lock, because the serving thread may still be appending.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Takes one connection per canned response, in order. With no responses the thread ends at once,
  // which the closed-port test relies on.
  void serve() {
    for (const std::string& response : responses_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      // wanted stays npos until the blank line after the headers is seen, then becomes the length
      // of the head plus the body. Example: the blank line at index 100 with Content-Length 13
      // gives 100 + 4 + 13 = 117 bytes.
      size_t wanted = std::string::npos;
      while (wanted == std::string::npos || request.size() < wanted) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        // A closed or failed read ends the request with whatever bytes have arrived.
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
        // Only the first blank line fixes wanted, so a body that itself holds CRLF CRLF does not
        // move it.
        if (const size_t end = request.find("\r\n\r\n"); end != std::string::npos && wanted == std::string::npos) {
          size_t body = 0;
          // The match must fall before the blank line, so the same text inside a body is ignored.
          // 16 is the length of "Content-Length: ", and stoul stops at the CR after the digits.
          if (const size_t at = request.find("Content-Length: "); at != std::string::npos && at < end)
            body = std::stoul(request.substr(at + 16));
          wanted = end + 4 + body;
        }
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      (void)!::write(connection, response.data(), response.size());
      ::close(connection);
    }
  }

  std::vector<std::string> responses_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  // Guarded by mutex_: written by the serving thread and read by requests().
  std::vector<std::string> requests_;
};

// Each header in headers must end in CRLF; the extra CRLF then ends the head. Connection: close
// and the counted Content-Length tell the client where the body ends. Example: canned("204 No
// Content", "", "") gives Content-Length: 0 and nothing after the blank line.
std::string canned(std::string_view status, std::string_view headers, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares names without regard to case through GLib and returns the first match. A missing header
// gives an empty string, the same as an empty value.
std::string header_value(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  return {};
}

class HttpClientTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX inside the buffer, so pattern then names the folder it created.
  // TearDown removes the whole folder.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "http-client-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// The cookie folder does not exist yet, so open_cookie_file must create it. Only the cookie with a
// Max-Age outlives the first client; the second client, opened on the same folder, sends it.
TEST_F(HttpClientTest, CookiesFromAnAnswerAreWrittenToTheFileAndSentAgainByTheNextClient) {
  LoopbackServer server({canned("200 OK", "Set-Cookie: learner=42; Max-Age=3600; Path=/\r\nSet-Cookie: temp=1; Path=/\r\n", "hello"),
                         canned("204 No Content", "", "")});
  const fs::path folder = root_ / "cache" / "com.example.keyloft";
  {
    HttpClient client;
    ASSERT_TRUE(client.open_cookie_file(folder));
    auto response = client.fetch({"GET", server.url("/first"), {}, {}});
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "hello");
    EXPECT_EQ(header_value(response->headers, "Content-Length"), "5");
    ASSERT_TRUE(client.save_cookies());
  }
  const std::string file = read_file(folder / ".cookies");
  EXPECT_NE(file.find("learner=42"), std::string::npos) << file;
  EXPECT_EQ(file.find("temp=1"), std::string::npos) << file;  // a session cookie ends with the client

  HttpClient next;
  ASSERT_TRUE(next.open_cookie_file(folder));
  auto response = next.fetch({"GET", server.url("/second"), {}, {}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 204u);
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The jar was empty when the first request went out, so no Cookie header is expected.
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("\r\nCookie: learner=42\r\n"), std::string::npos) << requests[1];
}

TEST_F(HttpClientTest, MethodHeadersAndBodyReachTheServer) {
  LoopbackServer server({canned("201 Created", "X-Answer: yes\r\n", "made")});
  HttpClient client;
  // 13 bytes with an embedded NUL, built with an explicit length so the string does not stop
  // there. ends_with then shows the body arrived byte for byte.
  const std::string body = std::string("line one\n\0two", 13);
  auto response = client.fetch({"POST", server.url("/items?x=1"), {{"X-Lesson", "7"}}, {body.begin(), body.end()}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201u);
  EXPECT_EQ(header_value(response->headers, "X-Answer"), "yes");
  const std::string request = server.requests().at(0);
  EXPECT_EQ(request.rfind("POST /items?x=1 HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nX-Lesson: 7\r\n"), std::string::npos) << request;
  EXPECT_TRUE(request.ends_with(body)) << request;
}

// Text that is no URL, schemes other than http, and an empty URL must each give an error rather
// than a response.
TEST_F(HttpClientTest, RequestsThatCannotBeSentFail) {
  HttpClient client;
  for (const char* url : {"not a url", "file:///etc/passwd", "ftp://127.0.0.1/x", ""}) {
    auto response = client.fetch({"GET", url, {}, {}});
    EXPECT_FALSE(response) << url;
  }
  // A closed port: listen, note the port, close.
  std::string closed_url;
  {
    // With no responses the serving thread ends at once. Leaving the scope closes the listener, so
    // its port then refuses connections.
    LoopbackServer server({});
    closed_url = server.url("/");
  }
  auto refused = client.fetch({"GET", closed_url, {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message.empty());
}

TEST_F(HttpClientTest, AFileThatDoesNotLoadGivesAnEmptyJarAndIsRewrittenEmpty) {
  const fs::path folder = root_ / "a" / "b";
  fs::create_directories(folder);
  std::ofstream(folder / ".cookies") << "this is not a cookie file\n\x01\x02";
  HttpClient client;
  ASSERT_TRUE(client.open_cookie_file(folder));
  GSList* cookies = soup_cookie_jar_all_cookies(client.cookie_jar());
  EXPECT_EQ(cookies, nullptr);
  // The list from the jar is freed together with its cookies; with a null list this does nothing.
  g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  ASSERT_TRUE(client.save_cookies());
  EXPECT_EQ(read_file(folder / ".cookies"), "");
}

// Two failures are covered: a parent path that is a plain file, and a .cookies that is a folder.
// Both errors carry the system text and number as "... (os error N)".
TEST_F(HttpClientTest, AFolderOrFileThatCannotBeMadeIsAnError) {
  std::ofstream(root_ / "plain-file") << "x";
  HttpClient client;
  const auto under_file = client.open_cookie_file(root_ / "plain-file" / "cache");
  ASSERT_FALSE(under_file);
  EXPECT_NE(under_file.error().message.find(" (os error "), std::string::npos) << under_file.error().message;
  fs::create_directories(root_ / "taken" / ".cookies");  // the file's name is a folder
  const auto folder_named_cookies = client.open_cookie_file(root_ / "taken");
  ASSERT_FALSE(folder_named_cookies);
  EXPECT_NE(folder_named_cookies.error().message.find("Is a directory (os error 21)"), std::string::npos)
      << folder_named_cookies.error().message;
  EXPECT_FALSE(client.save_cookies());  // nothing was opened
}

// Opening through the service writes the file at once. save_at_exit rewrites it from the jar even
// when no request was made, so the stale text is replaced by an empty file.
TEST_F(HttpClientTest, TheServiceWritesTheCookieFileAtExitEvenWithoutRequests) {
  const fs::path folder = root_ / "cache" / "id";
  HttpService service;
  ASSERT_TRUE(service.open_cookie_file(folder));
  EXPECT_TRUE(fs::exists(folder / ".cookies"));
  std::ofstream(folder / ".cookies") << "stale\n";
  service.save_at_exit();
  EXPECT_EQ(read_file(folder / ".cookies"), "");

  // Unlike a session cookie, a cookie with a 600-second lifetime is written to the file.
  soup_cookie_jar_add_cookie(service.client().cookie_jar(), soup_cookie_new("k", "v", "course.example", "/", 600));
  service.save_at_exit();
  EXPECT_NE(read_file(folder / ".cookies").find("\"k=v"), std::string::npos);
}

}  // namespace
}  // namespace weft::http
