#pragma once
// Where the embedded pages live: the base URL of the asset scheme, the origin a web view gets from
// the URL it loads, and which local protocol a request URL belongs to.
//
// Two forms exist. On Linux (and every OS but Windows and Android) a local scheme is addressed as
// itself: "weft://localhost/". On Windows the web engine reaches local schemes as hosts below
// "http://" (or "https://"): "http://weft.localhost/", and requests to such hosts are diverted to
// the protocol and rewritten into the scheme form.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace weft::asset_protocol {

inline constexpr std::string_view kAssetScheme = "weft";
// The prefix a request URL of the asset scheme carries once it is in the scheme form.
inline constexpr std::string_view kLocalPrefix = "weft://localhost";

enum class LocalUrlForm {
  Scheme,    // "weft://localhost/"
  HttpHost,  // "http://weft.localhost/", "https://weft.localhost/" with the https-scheme flag
};

struct LocalUrlStyle {
  LocalUrlForm form = LocalUrlForm::Scheme;
  bool use_https_scheme = false;  // HttpHost only
};

// The form this build uses.
inline constexpr LocalUrlStyle kPlatformLocalUrlStyle{LocalUrlForm::Scheme, false};

// "weft://localhost/" or "http(s)://weft.localhost/".
std::string app_base_url(LocalUrlStyle style = kPlatformLocalUrlStyle);

// The origin of a web view that loads `url`: "null" for a data URL; for a scheme other than http
// and https, in the HttpHost form "http(s)://<scheme>.localhost"; otherwise scheme, "://", host and
// an explicit port. A URL that does not parse is an error.
weft::Result<std::string> window_origin(std::string_view url, LocalUrlStyle style = kPlatformLocalUrlStyle);

struct RoutedRequest {
  size_t protocol = 0;  // index into the protocol list
  std::string url;      // in the scheme form: "<protocol>://..."
};

// The first protocol whose prefix the URL starts with ("<protocol>://" in the Scheme form,
// "http(s)://<protocol>." in the HttpHost form, where every occurrence of that prefix is then
// replaced by "<protocol>://"). None when no protocol matches: the engine handles the request.
std::optional<RoutedRequest> route_local_request(std::string_view url, std::span<const std::string_view> protocols,
                                                 LocalUrlStyle style = kPlatformLocalUrlStyle);

}  // namespace weft::asset_protocol
