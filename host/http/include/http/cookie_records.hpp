#pragma once
// The layout of the cookie file: one JSON object per line, holding the cookie's Set-Cookie text,
// its domain, its path and its expiry in seconds since the epoch. Only cookies with an expiry are
// kept; session cookies end with the program.

#include <libsoup/soup.h>

#include <string>
#include <string_view>

namespace weft::http {

// The jar's persistent, unexpired cookies as file text.
std::string cookie_records_text(SoupCookieJar* jar);

// Adds the cookies of a file's text to the jar and answers how many it took. Lines that do not
// hold a cookie record, and cookies that have expired, are skipped.
size_t load_cookie_records(SoupCookieJar* jar, std::string_view text);

}  // namespace weft::http
