#pragma once
// Answering a request of the asset scheme: the path cut from the URL, the lookup, the configured
// response headers in slot order, "Access-Control-Allow-Origin" and "Content-Type", and the
// failure replies. Every method gets the same reply.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/application_context.hpp"
#include "platform/scheme.hpp"

namespace weft::asset_protocol {

// What serving needs from the context, prepared once.
struct AssetServing {
  const weft::context::EmbeddedAssetTable* table = nullptr;
  std::vector<std::pair<std::string, std::string>> configured_headers;  // rendered, in slot order
};

AssetServing asset_serving(const weft::context::ApplicationContext& context);

// The reply to one request URL for a web view of origin `window_origin`.
platform::SchemeResponse answer_asset_request(const AssetServing& serving, std::string_view request_url,
                                              std::string_view window_origin);

// A header value may not hold a control character (a byte below 32 other than tab, or 127).
bool is_valid_header_value(std::string_view value);

}  // namespace weft::asset_protocol
