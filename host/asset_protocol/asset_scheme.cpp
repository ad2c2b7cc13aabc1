#include "asset_protocol/asset_scheme.hpp"

#include "asset_protocol/asset_reply.hpp"
#include "asset_protocol/local_url.hpp"

namespace weft::asset_protocol {
namespace {

// The origin of the requesting web view, from the address it shows; empty when it is unknown.
std::string origin_of_webview(shell::App& app, uint64_t webview_id) {
  std::string origin;
  for (const auto& label : app.window_labels()) {
    app.with_window(label, [&](shell::WindowRecord& record) {
      if (record.webview && record.webview->id() == webview_id) {
        if (auto computed = window_origin(record.webview->url())) origin = std::move(*computed);
      }
    });
    if (!origin.empty()) break;
  }
  return origin;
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
