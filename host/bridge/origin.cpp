/*
 * A caller is local when its origin parses as a URL whose scheme and host match the local app URL;
 * anything else, unparsable text included, is remote.
 */
#include "bridge/origin.hpp"

#include "patterns/url.hpp"

namespace weft::bridge {

weft::access::CallerOrigin classify_origin(std::string_view origin, const weft::patterns::Url& local_app_url) {
  auto url = weft::patterns::parse_url(origin);
  if (url && url->scheme == local_app_url.scheme && url->host == local_app_url.host)
    return weft::access::CallerOrigin::local();
  return weft::access::CallerOrigin::remote(origin);
}

}  // namespace weft::bridge
