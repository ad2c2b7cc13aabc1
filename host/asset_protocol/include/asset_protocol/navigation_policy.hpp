#pragma once
// Who may open the embedded pages. They are the program's own windows' pages and run with the
// grants of the local origin, so a document of another origin must not bring one up: neither in
// a frame of its own page nor in its window. The host's own load of a web view (the configured
// window, a window a page asked for) opens them, and so does a document of the local origin.

#include "asset_protocol/local_url.hpp"
#include "platform/webview.hpp"

namespace weft::asset_protocol {

// Whether the navigation may start: always, unless it goes to a page of the asset scheme, which
// only the host's own load or a main document of that same origin may open.
bool local_page_navigation_allowed(const platform::NavigationRequest& request,
                                   LocalUrlStyle style = kPlatformLocalUrlStyle);

// The policy above, for the platform.
platform::NavigationPolicy local_page_navigation_policy(LocalUrlStyle style = kPlatformLocalUrlStyle);

}  // namespace weft::asset_protocol
