#pragma once
// Constant data that weft-gen writes at build time, one set per context variant.

#include <span>
#include <string_view>

namespace keyloft::context::generated {

// The configuration document (src/context/app.json), checked by the generator and stored compact.
extern const std::string_view kConfigurationDocument;
// This variant's section of src/context/settings.json.
extern const std::string_view kVariantSettingsDocument;
// The static texts of the package identity.
extern const std::string_view kPackageAuthors;
extern const std::string_view kPackageDescription;
extern const std::string_view kPackageName;
// "app" or "test".
extern const std::string_view kVariantName;
// The page service scripts, in the order pages run them; empty when the global API is off.
extern const std::span<const std::string_view> kServiceScripts;

}  // namespace keyloft::context::generated
