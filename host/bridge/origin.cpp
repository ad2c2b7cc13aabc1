#include "bridge/origin.hpp"

#include "patterns/url.hpp"

namespace weft::bridge {

keyloft::access::CallerOrigin classify_origin(std::string_view origin, std::string_view local_app_url) {
  auto url = keyloft::patterns::parse_url(origin);
  auto local = keyloft::patterns::parse_url(local_app_url);
  if (url && local && url->scheme == local->scheme && url->host == local->host) return keyloft::access::CallerOrigin::local();
  return keyloft::access::CallerOrigin::remote(origin);
}

}  // namespace weft::bridge
