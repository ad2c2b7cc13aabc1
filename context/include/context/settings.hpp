#pragma once
// The configuration sections below the top level: app, security, response headers, build, bundle.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "context/window_definition.hpp"

namespace weft::context {

// A response-header value: a text, a list of texts or an ordered map of texts.
using HeaderMap = std::vector<std::pair<std::string, std::string>>;
using HeaderValue = std::variant<std::string, std::vector<std::string>, HeaderMap>;

// Renders a header value: a text as it is, a list joined by ", ", a map as "key value" entries
// joined by "; ".
std::string render_header_value(const HeaderValue& value);

// The twelve optional header slots, in the order the shell adds them to asset replies.
struct HeaderSettings {
  std::optional<HeaderValue> access_control_allow_credentials;
  std::optional<HeaderValue> access_control_allow_headers;
  std::optional<HeaderValue> access_control_allow_methods;
  std::optional<HeaderValue> access_control_expose_headers;
  std::optional<HeaderValue> access_control_max_age;
  std::optional<HeaderValue> cross_origin_embedder_policy;
  std::optional<HeaderValue> cross_origin_opener_policy;
  std::optional<HeaderValue> cross_origin_resource_policy;
  std::optional<HeaderValue> permissions_policy;
  std::optional<HeaderValue> timing_allow_origin;
  std::optional<HeaderValue> x_content_type_options;
  std::optional<HeaderValue> custom;  // under kCustomHeaderName

  // The present slots as (header name, rendered value), in slot order.
  std::vector<std::pair<std::string, std::string>> rendered() const;
};

inline constexpr std::string_view kCustomHeaderName = "Weft-Client";

// A content-security policy: one text, or directives each with its sources.
using CspValue = std::variant<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>;

struct AssetProtocolSettings {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
  std::vector<std::string> denied_paths;
};

// The page pattern: plain ("brownfield") or isolation with a folder.
struct PagePattern {
  enum class Kind { Brownfield, Isolation } kind = Kind::Brownfield;
  std::string isolation_folder;
};

struct SecuritySettings {
  std::optional<CspValue> csp;
  std::optional<CspValue> dev_csp;
  std::optional<HeaderSettings> headers;
  std::vector<std::string> capabilities;
  // false, true, or a list of directive names
  std::variant<bool, std::vector<std::string>> dangerous_disable_asset_csp_modification = false;
  PagePattern pattern;
  AssetProtocolSettings asset_protocol;
  bool freeze_prototype = false;
};

struct AppSettings {
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  std::optional<nlohmann::ordered_json> tray_icon;
  bool macos_private_api = false;
  bool with_global_api = false;
  bool enable_gtk_app_id = false;
};

struct BuildSettings {
  std::optional<std::string> dev_url;  // parsed and checked as an absolute URL when read
  std::optional<std::string> frontend_dist;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> runner;
  std::optional<std::vector<std::string>> features;
  bool remove_unused_commands = false;
};

// How the Windows installer provides the web engine.
struct WebviewInstallMode {
  enum class Kind { Skip, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime } kind =
      Kind::DownloadBootstrapper;
  bool silent = true;
  std::string fixed_runtime_path;
};

struct WindowsBundleSettings {
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> timestamp_url;
  bool tsp = false;
  WebviewInstallMode webview_install_mode;
  bool allow_downgrades = true;
};

// The packaging defaults of the other platforms that the running program carries but never reads.
struct OtherPlatformBundleDefaults {
  std::string rpm_release = "1";
  std::string macos_minimum_system_version = "10.13";
  uint32_t macos_dmg_window_width = 660, macos_dmg_window_height = 400;
  int32_t macos_dmg_app_x = 180, macos_dmg_app_y = 170;
  int32_t macos_dmg_applications_x = 480, macos_dmg_applications_y = 170;
  std::string ios_minimum_system_version = "13.0";
  uint32_t android_min_sdk_version = 24;
};

struct BundleSettings {
  bool active = false;
  std::string targets = "all";
  std::vector<std::string> icons;
  bool create_updater_artifacts = false;
  bool use_local_tools_dir = false;
  WindowsBundleSettings windows;
  OtherPlatformBundleDefaults other_platforms;
};

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build_metadata;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "1.5.2", "1.0.0-alpha.1+build.5": three decimal numbers without leading zeros, an optional
// pre-release after "-" and build metadata after "+", each a dot-separated list of identifiers.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct ApplicationConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> schema;
  std::optional<std::string> main_binary_name;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

// Reads the configuration document. Every failure names the member it concerns.
Result<ApplicationConfig> read_application_config(const nlohmann::ordered_json& document);

}  // namespace weft::context
