#include "asset_protocol/asset_scheme.hpp"

#include "asset_protocol/asset_reply.hpp"
#include "asset_protocol/local_url.hpp"

namespace weft::asset_protocol {
namespace {

// The origin of the requesting web view, from the address it was prepared with (not the one it
// shows now, which a page can change); empty when it is unknown.
std::string origin_of_webview(shell::App& app, uint64_t webview_id) {
  auto url = app.webview_prepared_url(webview_id);
  if (!url) return {};
  auto computed = window_origin(*url);
  return computed ? std::move(*computed) : std::string();
}

}  // namespace

platform::SchemeHandler asset_scheme_handler(const std::shared_ptr<shell::App>& app) {
  std::weak_ptr<shell::App> weak = app;
  auto serving = std::make_shared<const AssetServing>(asset_serving(app->context()));
  return [weak, serving](platform::SchemeRequest request, platform::SchemeResponder respond) {
    const auto strong = weak.lock();
    if (!strong) {
      platform::SchemeResponse gone;
      gone.status = 500;
      respond(std::move(gone));
      return;
    }
    respond(answer_asset_request(*serving, request.uri, origin_of_webview(*strong, request.webview_id)));
  };
}

}  // namespace weft::asset_protocol
