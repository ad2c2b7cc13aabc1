/*
 * Turns the jar's cookies into the cookie file's one-record-per-line JSON text, and turns that
 * text back into cookies. cookie_records_text walks the jar and writes each cookie whose expiry is
 * still ahead as one compact JSON object per line. load_cookie_records splits the text on newlines
 * and hands each line to read_record. read_record rebuilds the cookie from its Set-Cookie text and
 * then sets its domain, path and expiry from the record's own fields. Both sides count time in
 * whole seconds since the epoch, so a cookie whose expiry is the current second is dropped on
 * either side.
 */
#include "http/cookie_records.hpp"

#include <glib.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace weft::http {

namespace {

// These deleters let each early return in read_record free whatever libsoup or GLib object it has
// made so far.
struct CookieFree {
  void operator()(SoupCookie* cookie) const { soup_cookie_free(cookie); }
};
using CookiePtr = std::unique_ptr<SoupCookie, CookieFree>;

struct DateTimeUnref {
  void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};

// Reads one record; nullptr when the line is not one or the cookie has expired.
CookiePtr read_record(std::string_view line, gint64 now) {
  // Parsing without exceptions turns bad input into a discarded value, which is not an object, so
  // a damaged line is skipped instead of thrown on.
  const nlohmann::json record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return nullptr;
  const auto text = record.find("cookie");
  const auto domain = record.find("domain");
  const auto path = record.find("path");
  const auto expires = record.find("expires");
  // All four fields must be present with the right types; for example, an expiry stored as a float
  // or as a string refuses the whole record.
  if (text == record.end() || !text->is_string() || domain == record.end() || !domain->is_string() ||
      path == record.end() || !path->is_string() || expires == record.end() || !expires->is_number_integer())
    return nullptr;
  const gint64 expiry = expires->get<gint64>();
  // Expired records are dropped before any libsoup work: with now at 1000, a record expiring at
  // 1000 is already gone.
  if (expiry <= now) return nullptr;
  const std::string& domain_text = domain->get_ref<const std::string&>();
  if (domain_text.empty()) return nullptr;

  // The Set-Cookie text is parsed without an origin URI; the domain and path it would carry are
  // replaced from the record just below.
  CookiePtr cookie(soup_cookie_parse(text->get_ref<const std::string&>().c_str(), nullptr));
  if (!cookie) return nullptr;
  // An empty text parses as a cookie without name or value; it carries nothing.
  if (soup_cookie_get_name(cookie.get())[0] == '\0' && soup_cookie_get_value(cookie.get())[0] == '\0') return nullptr;
  soup_cookie_set_domain(cookie.get(), domain_text.c_str());
  soup_cookie_set_path(cookie.get(), path->get_ref<const std::string&>().c_str());
  // The expiry comes from the record's integer, so the saved moment wins over any Max-Age or
  // Expires in the text.
  DateTimePtr expiry_time(g_date_time_new_from_unix_utc(expiry));
  if (!expiry_time) return nullptr;
  soup_cookie_set_expires(cookie.get(), expiry_time.get());
  return cookie;
}

}  // namespace

std::string cookie_records_text(SoupCookieJar* jar) {
  std::string text;
  const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  GSList* cookies = soup_cookie_jar_all_cookies(jar);
  for (GSList* item = cookies; item; item = item->next) {
    // soup_cookie_jar_all_cookies hands back cookies the caller owns. Each one is wrapped here so
    // it is freed after its turn, and only the list cells are freed after the loop.
    CookiePtr cookie(static_cast<SoupCookie*>(item->data));
    GDateTime* expires = soup_cookie_get_expires(cookie.get());
    if (!expires) continue;  // a session cookie
    const gint64 expiry = g_date_time_to_unix(expires);
    if (expiry <= now) continue;
    // The header string is owned by the caller and freed with g_free. A null header is stored as
    // empty text, which read_record skips on loading.
    std::unique_ptr<char, GFreeDeleter> header(soup_cookie_to_set_cookie_header(cookie.get()));
    nlohmann::ordered_json record;
    record["cookie"] = header ? header.get() : "";
    record["domain"] = soup_cookie_get_domain(cookie.get());
    record["path"] = soup_cookie_get_path(cookie.get());
    record["expires"] = expiry;
    // The record is dumped on one line, with invalid UTF-8 replaced instead of throwing, so each
    // record stays one line and a bad byte cannot abort the save.
    text += record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += '\n';
  }
  g_slist_free(cookies);
  return text;
}

size_t load_cookie_records(SoupCookieJar* jar, std::string_view text) {
  const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  size_t taken = 0;
  while (!text.empty()) {
    // When no newline remains, npos as the length takes the rest of the text as the last line, and
    // removing it empties the text and ends the loop. For example, "a\nb" yields the lines "a" and
    // "b".
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (CookiePtr cookie = read_record(line, now)) {
      // The jar takes ownership of an added cookie, so the cookie is released from the smart
      // pointer rather than freed.
      soup_cookie_jar_add_cookie(jar, cookie.release());
      ++taken;
    }
  }
  return taken;
}

}  // namespace weft::http
