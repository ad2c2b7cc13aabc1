#pragma once
// The asset scheme's handler on the shell: finds the origin of the web view that asked and answers
// from the application context's asset table.

#include <memory>

#include "platform/scheme.hpp"
#include "shell/app.hpp"

namespace weft::asset_protocol {

// The handler to register for the scheme kAssetScheme. It holds the application weakly; once the
// application is gone it answers 500 without a body.
platform::SchemeHandler asset_scheme_handler(const std::shared_ptr<shell::App>& app);

}  // namespace weft::asset_protocol
