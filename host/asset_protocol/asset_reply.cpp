/*
 * Builds the reply to one asset-scheme request. The configured headers come first, then the
 * allow-origin header for the asking web view, then the asset's type and optional policy, and the
 * body last. asset_serving prepares the table pointer and the rendered headers once;
 * answer_asset_request only reads them, so the context they came from must outlive the
 * AssetServing.
 */
#include "asset_protocol/asset_reply.hpp"

#include "asset_protocol/local_url.hpp"
#include "asset_protocol/page_asset.hpp"

namespace weft::asset_protocol {
namespace {

// Failure replies carry a plain-text body and the allow-origin header, without the configured
// headers.
platform::SchemeResponse internal_error(std::string text, std::string_view window_origin) {
  platform::SchemeResponse response;
  response.status = 500;
  response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(window_origin)}};
  response.body = std::move(text);
  return response;
}

// The request path: what follows the local prefix, before any query or fragment; empty for a URL
// of another host.
std::string_view request_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(kLocalPrefix)) return {};
  return url.substr(kLocalPrefix.size());
}

}  // namespace

AssetServing asset_serving(const weft::context::ApplicationContext& context) {
  AssetServing serving;
  serving.table = &context.assets;
  if (const auto& headers = context.config.app.security.headers) serving.configured_headers = headers->rendered();
  return serving;
}

bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the only control byte allowed; DEL (127) is rejected as well.
    if ((byte < 32 && byte != '\t') || byte == 127) return false;
  }
  return true;
}

platform::SchemeResponse answer_asset_request(const AssetServing& serving, std::string_view request_url,
                                              std::string_view window_origin) {
  platform::SchemeResponse response;
  response.status = 200;
  response.headers = serving.configured_headers;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));

  auto asset = get_page_asset(*serving.table, request_path(request_url));
  // A lookup failure becomes a 500 reply carrying the lookup's message.
  if (!asset) return internal_error(asset.error().message, window_origin);

  response.headers.emplace_back("Content-Type", asset->mime_type);
  if (asset->content_security_policy)
    response.headers.emplace_back("Content-Security-Policy", *asset->content_security_policy);
  // The check runs after the asset's own headers are added. A bad value in any header, including a
  // configured one, turns the whole reply into a 500.
  for (const auto& [name, value] : response.headers)
    if (!is_valid_header_value(value)) return internal_error("invalid value for the response header `" + name + "`", window_origin);

  response.body = std::move(asset->bytes);
  return response;
}

}  // namespace weft::asset_protocol
