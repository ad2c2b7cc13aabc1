#pragma once
// Whether a calling page is one of the program's own (local) or a remote page.

#include <string_view>

#include "access/access_authority.hpp"
#include "patterns/url.hpp"

namespace weft::bridge {

// Local when the origin's scheme and host are those of the local app URL (on this platform
// "weft://localhost/", so the page origin "weft://localhost"); remote, carrying the URL,
// otherwise. `origin` is the request's "Origin" header or, on the fallback road, the page's URL.
weft::access::CallerOrigin classify_origin(std::string_view origin, const weft::patterns::Url& local_app_url);

}  // namespace weft::bridge
