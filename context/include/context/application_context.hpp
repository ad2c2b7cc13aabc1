#pragma once
// The application context: everything the program knows about itself, fixed at build time.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_authority.hpp"
#include "context/assets/embedded_asset_table.hpp"
#include "context/settings.hpp"

namespace weft::context {

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// RGBA pixels borrowed from constant data.
struct Image {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The settings that differ between the program and its test variant.
struct VariantSettings {
  std::string name;  // "app" or "test"
  std::string course_site_origin;
  std::vector<std::string> remote_url_patterns;
  // A host whose self-signed certificate the test variant accepts; empty in the program.
  std::string accepted_test_certificate_host;
};

struct ApplicationContext {
  ApplicationConfig config;
  PackageIdentity package;
  std::optional<std::vector<uint8_t>> app_icon;
  std::optional<Image> default_window_icon;
  std::optional<Image> tray_icon;
  EmbeddedAssetTable assets;
  std::shared_ptr<access::AccessAuthority> authority;  // manifests and resolved capability grants
  // The page service scripts every web view runs after the services' own page scripts: the one
  // that builds the script-interface global, then one per service. Empty without the global API.
  std::vector<std::string_view> service_scripts;
  VariantSettings variant;
};

}  // namespace weft::context
