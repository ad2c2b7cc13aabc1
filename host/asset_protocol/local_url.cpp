/*
 * Builds the asset scheme's addresses in either URL form, and maps request URLs between the forms.
 * window_origin derives the origin a web view gets from the URL it loads. route_local_request
 * picks the first matching protocol from a list and, in the HttpHost form, rewrites the URL into
 * the scheme form.
 */
#include "asset_protocol/local_url.hpp"

#include "patterns/url.hpp"

namespace weft::asset_protocol {
namespace {

std::string_view http_scheme(LocalUrlStyle style) { return style.use_https_scheme ? "https" : "http"; }

}  // namespace

std::string app_base_url(LocalUrlStyle style) {
  if (style.form == LocalUrlForm::Scheme) return std::string(kAssetScheme) + "://localhost/";
  return std::string(http_scheme(style)) + "://" + std::string(kAssetScheme) + ".localhost/";
}

weft::Result<std::string> window_origin(std::string_view url, LocalUrlStyle style) {
  auto parsed = weft::patterns::parse_url(url);
  if (!parsed) return weft::fail("invalid window url `" + std::string(url) + "`: " + parsed.error().message);
  // A data URL has the opaque origin "null" in either form.
  if (parsed->scheme == "data") return std::string("null");
  const bool web = parsed->scheme == "http" || parsed->scheme == "https";
  if (!web && style.form == LocalUrlForm::HttpHost)
    return std::string(http_scheme(style)) + "://" + parsed->scheme + ".localhost";
  std::string origin = parsed->scheme + "://" + parsed->host.value_or("");
  if (parsed->port) origin += ":" + std::to_string(*parsed->port);
  return origin;
}

std::optional<RoutedRequest> route_local_request(std::string_view url, std::span<const std::string_view> protocols,
                                                 LocalUrlStyle style) {
  for (size_t i = 0; i < protocols.size(); ++i) {
    const std::string scheme_form = std::string(protocols[i]) + "://";
    if (style.form == LocalUrlForm::Scheme) {
      if (url.starts_with(scheme_form)) return RoutedRequest{i, std::string(url)};
      continue;
    }
    const std::string prefix = std::string(http_scheme(style)) + "://" + std::string(protocols[i]) + ".";
    if (!url.starts_with(prefix)) continue;
    std::string rewritten;
    for (size_t at = 0; at < url.size();) {
      if (url.substr(at).starts_with(prefix)) {
        rewritten += scheme_form;
        at += prefix.size();
      } else {
        rewritten += url[at++];
      }
    }
    return RoutedRequest{i, std::move(rewritten)};
  }
  return std::nullopt;
}

}  // namespace weft::asset_protocol
