#include "patterns/url.hpp"

#include <gtest/gtest.h>

#include "case_name.hpp"

namespace weft::patterns {
namespace {

struct UrlCase {
  const char* input;
  UrlComponents expected;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class UrlParsing : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParsing, GivesTheStandardsComponents) {
  const UrlCase& c = GetParam();
  auto url = parse_url(c.input);
  ASSERT_TRUE(url) << c.input << ": " << url.error().message;
  const UrlComponents got = url_components(*url);
  const UrlComponents& want = c.expected;
  EXPECT_EQ(got.protocol, want.protocol) << c.input;
  EXPECT_EQ(got.username, want.username) << c.input;
  EXPECT_EQ(got.password, want.password) << c.input;
  EXPECT_EQ(got.hostname, want.hostname) << c.input;
  EXPECT_EQ(got.port, want.port) << c.input;
  EXPECT_EQ(got.pathname, want.pathname) << c.input;
  EXPECT_EQ(got.search, want.search) << c.input;
  EXPECT_EQ(got.hash, want.hash) << c.input;
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlParsing, ::testing::Values(
    UrlCase{"https://learn.tapwren.com", {"https", "", "", "learn.tapwren.com", "", "/", "", ""}},
    UrlCase{"HTTPS://Learn.TapWren.COM:443/", {"https", "", "", "learn.tapwren.com", "", "/", "", ""}},
    UrlCase{"https://course.localhost:18443", {"https", "", "", "course.localhost", "18443", "/", "", ""}},
    UrlCase{"http://a.example:80/x", {"http", "", "", "a.example", "", "/x", "", ""}},
    UrlCase{"http://a.example:/x", {"http", "", "", "a.example", "", "/x", "", ""}},
    UrlCase{"https://u:p%40ss@host.example/", {"https", "u", "p%40ss", "host.example", "", "/", "", ""}},
    UrlCase{"https://a b@host.example/", {"https", "a%20b", "", "host.example", "", "/", "", ""}},
    UrlCase{"https://host.example/a/./b/../c/%2E%2e/d", {"https", "", "", "host.example", "", "/a/d", "", ""}},
    UrlCase{"https://host.example/a/..", {"https", "", "", "host.example", "", "/", "", ""}},
    UrlCase{"https:\\\\host.example\\a\\b", {"https", "", "", "host.example", "", "/a/b", "", ""}},
    UrlCase{"https://host.example/a b/{x}?q=a b'#f g`", {"https", "", "", "host.example", "", "/a%20b/%7Bx%7D", "q=a%20b%27", "f%20g%60"}},
    UrlCase{"https://host.example/\xC3\xA9", {"https", "", "", "host.example", "", "/%C3%A9", "", ""}},
    UrlCase{"http://0x7f.1/", {"http", "", "", "127.0.0.1", "", "/", "", ""}},
    UrlCase{"http://127.0.0.1:8080/", {"http", "", "", "127.0.0.1", "8080", "/", "", ""}},
    UrlCase{"http://[::1]:8443/", {"http", "", "", "[::1]", "8443", "/", "", ""}},
    UrlCase{"  https://host.example/\t\n  ", {"https", "", "", "host.example", "", "/", "", ""}},
    UrlCase{"mailto:someone@example.com", {"mailto", "", "", "", "", "someone@example.com", "", ""}},
    UrlCase{"foo://Host/a b?x y", {"foo", "", "", "Host", "", "/a%20b", "x%20y", ""}},
    UrlCase{"foo://host", {"foo", "", "", "host", "", "", "", ""}},
    UrlCase{"foo:///x", {"foo", "", "", "", "", "/x", "", ""}},
    UrlCase{"file:///etc/hosts", {"file", "", "", "", "", "/etc/hosts", "", ""}},
    UrlCase{"weft://localhost/index.html", {"weft", "", "", "localhost", "", "/index.html", "", ""}}),
    testing_support::case_names([](const UrlCase& c) { return std::tuple{c.input}; }));

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* input : {"", "/relative/path", "no-scheme", "1http://x/", "https://", "https://host:99999/",
                            "https://host:8a/", "https://user@/", "foo://u@:", "foo://:8080/x", "foo://:", "https://ho st/", "https://h%00st/", "http://1.2.3.256/",
                            "https://b\xC3\xBC" "cher.example/"}) {
    EXPECT_FALSE(parse_url(input)) << "[" << input << "]";
  }
}

}  // namespace
}  // namespace weft::patterns
