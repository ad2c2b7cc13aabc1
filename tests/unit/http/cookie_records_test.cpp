/*
 * Tests cookie_records_text and load_cookie_records against libsoup cookie jars. Writing gives one
 * JSON object per persistent cookie, with cookie, domain, path and expires keys. Loading returns
 * how many records it added and skips lines that cannot be used. The helpers own each jar through
 * a unique_ptr and flatten its cookies into CookieView values that can be compared.
 */
#include "http/cookie_records.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace weft::http {
namespace {

// The jar is a GObject, so the deleter drops its reference rather than freeing it.
struct JarUnref {
  void operator()(SoupCookieJar* jar) const { g_object_unref(jar); }
};
using JarPtr = std::unique_ptr<SoupCookieJar, JarUnref>;

JarPtr new_jar() { return JarPtr(soup_cookie_jar_new()); }

SoupCookie* persistent_cookie(const char* name, const char* value, const char* domain, const char* path, int max_age) {
  SoupCookie* cookie = soup_cookie_new(name, value, domain, path, max_age);
  return cookie;
}

struct CookieView {
  std::string name, value, domain, path;
  // Expiry in Unix seconds, or -1 for a session cookie that has no expiry.
  gint64 expires;
  bool secure, http_only;
  friend bool operator==(const CookieView&, const CookieView&) = default;
};

std::vector<CookieView> cookies_of(SoupCookieJar* jar) {
  std::vector<CookieView> out;
  // The list holds cookies the caller must free, hence soup_cookie_free for each item and
  // g_slist_free for the list.
  GSList* all = soup_cookie_jar_all_cookies(jar);
  for (GSList* item = all; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    GDateTime* expires = soup_cookie_get_expires(cookie);
    out.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie), soup_cookie_get_domain(cookie),
                   soup_cookie_get_path(cookie), expires ? g_date_time_to_unix(expires) : -1,
                   soup_cookie_get_secure(cookie) != FALSE, soup_cookie_get_http_only(cookie) != FALSE});
    soup_cookie_free(cookie);
  }
  g_slist_free(all);
  return out;
}

TEST(CookieRecords, PersistentCookiesSurviveAWriteAndALoadSessionCookiesDoNot) {
  JarPtr jar = new_jar();
  // The value holds '=', '/', '%' and quotes, to check that it survives a write and a load
  // unchanged.
  SoupCookie* kept = persistent_cookie("session", "a=b/c%20\"d\"", "course.example", "/lessons", 3600);
  soup_cookie_set_secure(kept, TRUE);
  soup_cookie_set_http_only(kept, TRUE);
  soup_cookie_jar_add_cookie(jar.get(), kept);
  soup_cookie_jar_add_cookie(jar.get(), persistent_cookie("other", "1", ".example.org", "/", 7200));
  // A max_age of -1 makes a session cookie, which the writer must leave out.
  soup_cookie_jar_add_cookie(jar.get(), persistent_cookie("transient", "x", "course.example", "/", -1));

  const std::string text = cookie_records_text(jar.get());
  // Two line ends mean two records: the session cookie is dropped and each record ends with a
  // newline.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  const nlohmann::json first = nlohmann::json::parse(text.substr(0, text.find('\n')));
  EXPECT_TRUE(first.contains("cookie") && first.contains("domain") && first.contains("path") && first.contains("expires")) << first;

  JarPtr loaded = new_jar();
  EXPECT_EQ(load_cookie_records(loaded.get(), text), 2u);
  std::vector<CookieView> expected = cookies_of(jar.get());
  // Session cookies are dropped from the expectation, to mirror what the writer keeps.
  std::erase_if(expected, [](const CookieView& c) { return c.expires < 0; });
  std::vector<CookieView> got = cookies_of(loaded.get());
  // Sorting by name keeps the comparison from relying on the order of the jar.
  auto by_name = [](const CookieView& a, const CookieView& b) { return a.name < b.name; };
  std::ranges::sort(expected, by_name);
  std::ranges::sort(got, by_name);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 2u);
}

TEST(CookieRecords, LinesThatAreNoRecordAndExpiredCookiesAreSkipped) {
  // One hour after now, in whole seconds.
  const gint64 later = g_get_real_time() / G_USEC_PER_SEC + 3600;
  const std::string good =
      R"({"cookie":"k=v; Path=/","domain":"course.example","path":"/","expires":)" + std::to_string(later) + "}";
  // Lines in order: not JSON, no fields, expired, empty domain, expires as text, empty cookie, an
  // array, an empty line; only the last, unterminated line is a valid record.
  const std::string text = std::string("garbage\n") + "{}\n" +
                           R"({"cookie":"k=v","domain":"course.example","path":"/","expires":1000})" "\n" +  // expired
                           R"({"cookie":"k=v","domain":"","path":"/","expires":)" + std::to_string(later) + "}\n" +
                           R"({"cookie":"k=v","domain":"course.example","path":"/","expires":"soon"})" "\n" +
                           R"({"cookie":"","domain":"course.example","path":"/","expires":)" + std::to_string(later) + "}\n" +
                           "[1,2]\n\n" + good;  // the last line without a line end
  JarPtr jar = new_jar();
  EXPECT_EQ(load_cookie_records(jar.get(), text), 1u);
  const std::vector<CookieView> got = cookies_of(jar.get());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "k");
  EXPECT_EQ(got[0].value, "v");
  // The expiry comes from the record's expires field, because the cookie string carries no
  // Max-Age.
  EXPECT_EQ(got[0].expires, later);
}

TEST(CookieRecords, AnEmptyJarWritesAnEmptyFile) {
  JarPtr jar = new_jar();
  EXPECT_EQ(cookie_records_text(jar.get()), "");
  EXPECT_EQ(load_cookie_records(jar.get(), ""), 0u);
}

}  // namespace
}  // namespace weft::http
