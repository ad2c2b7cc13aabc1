// The program with one more service: the splash page fetches every embedded asset from its own
// origin at document start and reports each reply's status, headers and length through the
// "probe" scheme. The probe prints that report on standard output as one line of JSON and ends
// the program.

#include <cstdio>

#include <glib.h>

#include "base/panic.hpp"
#include "platform/platform.hpp"
#include "program/run.hpp"

namespace {

constexpr const char* kFetchScript = R"js(
(function () {
  if (window.top !== window || location.protocol !== "weft:") return;
  const paths = ["/", "/index.html", "/assets/index-qxhO_78O.js", "/assets/logo-COcwZZt_.png",
                 "/assets/rocket-BJolDRZX.gif", "/missing.png", "/index.html?x=1#top"];
  Promise.all(paths.map(async (path) => {
    try {
      const response = await fetch(path);
      const body = await response.arrayBuffer();
      return {
        path,
        status: response.status,
        contentType: response.headers.get("Content-Type"),
        client: response.headers.get("Weft-Client"),
        exposed: response.headers.get("Access-Control-Expose-Headers"),
        allowOrigin: response.headers.get("Access-Control-Allow-Origin"),
        length: body.byteLength,
      };
    } catch (error) {
      return { path, error: String(error) };
    }
  })).then((results) => {
    const report = JSON.stringify({ origin: location.origin, results });
    fetch("probe://localhost/report?" + encodeURIComponent(report), { mode: "no-cors" });
  });
})();
)js";

class AssetFetchService final : public weft::shell::Service {
 public:
  std::string_view name() const override { return "asset-fetch-probe"; }

  weft::Result<void> setup(const weft::shell::AppHandle& app) override {
    std::weak_ptr<weft::shell::App> weak = app;
    app->platform().register_scheme("probe", [weak](weft::platform::SchemeRequest request,
                                                    weft::platform::SchemeResponder respond) {
      const size_t query = request.uri.find('?');
      if (query != std::string::npos) {
        gchar* report = g_uri_unescape_string(request.uri.c_str() + query + 1, nullptr);
        std::printf("%s\n", report ? report : "");
        std::fflush(stdout);
        g_free(report);
      }
      weft::platform::SchemeResponse response;
      response.status = 204;
      respond(std::move(response));
      if (auto strong = weak.lock()) strong->request_exit(0);
    });
    return {};
  }

  std::optional<std::string> page_init_script() const override { return std::string(kFetchScript); }
};

}  // namespace

int main() {
  weft::set_current_thread_name("main");
  keyloft::run_with(&keyloft::context::make_application_context, [](weft::shell::AppBuilder& builder) {
    (void)builder.register_service(std::make_shared<AssetFetchService>());
  });
}
