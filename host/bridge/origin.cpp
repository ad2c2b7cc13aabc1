#include "bridge/origin.hpp"

#include "patterns/url.hpp"

namespace weft::bridge {

keyloft::access::CallerOrigin classify_origin(std::string_view origin, const keyloft::patterns::Url& local_app_url) {
  auto url = keyloft::patterns::parse_url(origin);
  if (url && url->scheme == local_app_url.scheme && url->host == local_app_url.host)
    return keyloft::access::CallerOrigin::local();
  return keyloft::access::CallerOrigin::remote(origin);
}

}  // namespace weft::bridge
