#pragma once
// The permission data that weft-gen writes at build time, one set per context variant.

#include <string_view>

namespace keyloft::context::generated {

// The 19 permission manifests, every permission written out (context/permissions/*.json).
extern const std::string_view kPermissionManifestsDocument;
// The access table resolved from the capabilities (src/context/capabilities/*.json) with this
// variant's remote URL patterns.
extern const std::string_view kAccessTableDocument;

}  // namespace keyloft::context::generated
