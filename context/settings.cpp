/*
 * Reads an application configuration from an ordered JSON document into typed settings records,
 * stopping at the first error with a message that names the offending key. read_application_config
 * reads the top-level texts and checks the version's syntax. It then hands the "app", "build" and
 * "bundle" maps to their readers, which use small helpers for texts, flags and lists. Absent keys
 * give the defaults, while present keys of the wrong type fail. The header slot table links header
 * names to HeaderSettings fields for both reading and rendering.
 */
#include "context/settings.hpp"

#include <charconv>

namespace weft::context {
namespace {

using Json = nlohmann::ordered_json;

// The separator goes only between items, so an empty list gives "".
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(separator);
    out.append(items[i]);
  }
  return out;
}

// The value must be a JSON string, so a number or null fails; `what` names it in the message.
Result<std::string> read_text(const Json& value, std::string_view what) {
  if (!value.is_string()) return fail(std::string(what) + ": expected a text");
  return value.get<std::string>();
}

// An absent key gives fallback, and a present one must be a boolean, so null fails too.
Result<bool> read_flag(const Json& object, std::string_view key, bool fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) return fail(std::string(key) + ": expected a boolean");
  return it->get<bool>();
}

// Absent and null both mean unset, and anything else must be a string.
Result<std::optional<std::string>> read_optional_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  auto text = read_text(*it, key);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Every element must be a string, and the first bad element fails the whole list.
Result<std::vector<std::string>> read_text_list(const Json& value, std::string_view what) {
  if (!value.is_array()) return fail(std::string(what) + ": expected a list of texts");
  std::vector<std::string> out;
  for (const auto& item : value) {
    auto text = read_text(item, what);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

// A header is a text, a list of texts, or a map of texts. render_header_value later joins them,
// and map entries keep document order because the JSON type is ordered.
Result<HeaderValue> read_header_value(const Json& value, std::string_view name) {
  if (value.is_string()) return HeaderValue(value.get<std::string>());
  if (value.is_array()) {
    auto list = read_text_list(value, name);
    if (!list) return std::unexpected(list.error());
    return HeaderValue(std::move(*list));
  }
  if (value.is_object()) {
    HeaderMap map;
    for (const auto& [key, item] : value.items()) {
      auto text = read_text(item, name);
      if (!text) return std::unexpected(text.error());
      map.emplace_back(key, std::move(*text));
    }
    return HeaderValue(std::move(map));
  }
  return fail("header " + std::string(name) + ": expected a text, a list of texts or a map of texts");
}

// Header names in slot order; the last is the custom header.
constexpr std::string_view kHeaderSlotNames[] = {
    "Access-Control-Allow-Credentials", "Access-Control-Allow-Headers", "Access-Control-Allow-Methods",
    "Access-Control-Expose-Headers",    "Access-Control-Max-Age",       "Cross-Origin-Embedder-Policy",
    "Cross-Origin-Opener-Policy",       "Cross-Origin-Resource-Policy", "Permissions-Policy",
    "Timing-Allow-Origin",              "X-Content-Type-Options",       kCustomHeaderName,
};

// The order of this array must match kHeaderSlotNames entry for entry, and index must be below its
// size.
std::optional<HeaderValue>* header_slot(HeaderSettings& headers, size_t index) {
  std::optional<HeaderValue>* slots[] = {
      &headers.access_control_allow_credentials, &headers.access_control_allow_headers,
      &headers.access_control_allow_methods,     &headers.access_control_expose_headers,
      &headers.access_control_max_age,           &headers.cross_origin_embedder_policy,
      &headers.cross_origin_opener_policy,       &headers.cross_origin_resource_policy,
      &headers.permissions_policy,               &headers.timing_allow_origin,
      &headers.x_content_type_options,           &headers.custom,
  };
  return slots[index];
}

Result<HeaderSettings> read_headers(const Json& value) {
  if (!value.is_object()) return fail("headers: expected a map");
  HeaderSettings headers;
  for (const auto& [key, item] : value.items()) {
    // The table size serves as "not found" until an exact, case-sensitive name match replaces it.
    size_t index = std::size(kHeaderSlotNames);
    for (size_t i = 0; i < std::size(kHeaderSlotNames); ++i)
      if (key == kHeaderSlotNames[i]) index = i;
    if (index == std::size(kHeaderSlotNames)) return fail("headers: unknown header `" + key + "`");
    auto parsed = read_header_value(item, key);
    if (!parsed) return std::unexpected(parsed.error());
    *header_slot(headers, index) = std::move(*parsed);
  }
  return headers;
}

// A policy is absent (missing or null), one policy text, or a map from directive to sources where
// one text stands for a one-element list. For example, {"default-src": "'self'"} gives default-src
// with ["'self'"].
Result<std::optional<CspValue>> read_csp(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<CspValue>{};
  if (it->is_string()) return std::optional<CspValue>(CspValue(it->get<std::string>()));
  if (!it->is_object()) return fail(std::string(key) + ": expected a policy text or a map of directives");
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
  for (const auto& [name, sources] : it->items()) {
    if (sources.is_string()) {
      directives.emplace_back(name, std::vector<std::string>{sources.get<std::string>()});
      continue;
    }
    auto list = read_text_list(sources, key);
    if (!list) return std::unexpected(list.error());
    directives.emplace_back(name, std::move(*list));
  }
  return std::optional<CspValue>(CspValue(std::move(directives)));
}

Result<SecuritySettings> read_security(const Json& value) {
  if (!value.is_object()) return fail("app.security: expected a map");
  SecuritySettings security;
  auto csp = read_csp(value, "csp");
  if (!csp) return std::unexpected(csp.error());
  security.csp = std::move(*csp);
  auto dev_csp = read_csp(value, "devCsp");
  if (!dev_csp) return std::unexpected(dev_csp.error());
  security.dev_csp = std::move(*dev_csp);
  // A null "headers" counts as absent, unlike "capabilities", which must be a list whenever
  // present.
  if (auto it = value.find("headers"); it != value.end() && !it->is_null()) {
    auto headers = read_headers(*it);
    if (!headers) return std::unexpected(headers.error());
    security.headers = std::move(*headers);
  }
  if (auto it = value.find("capabilities"); it != value.end()) {
    auto list = read_text_list(*it, "app.security.capabilities");
    if (!list) return std::unexpected(list.error());
    security.capabilities = std::move(*list);
  }
  // Takes either a boolean or a list of texts, and the record keeps whichever form was given.
  if (auto it = value.find("dangerousDisableAssetCspModification"); it != value.end()) {
    if (it->is_boolean()) {
      security.dangerous_disable_asset_csp_modification = it->get<bool>();
    } else {
      auto list = read_text_list(*it, "app.security.dangerousDisableAssetCspModification");
      if (!list) return std::unexpected(list.error());
      security.dangerous_disable_asset_csp_modification = std::move(*list);
    }
  }
  if (auto it = value.find("pattern"); it != value.end()) {
    // A missing "use" reads as "" and fails like any unknown value. "isolation" additionally
    // requires options.dir to be a text.
    const std::string use = it->value("use", "");
    if (use == "brownfield") {
      security.pattern.kind = PagePattern::Kind::Brownfield;
    } else if (use == "isolation") {
      security.pattern.kind = PagePattern::Kind::Isolation;
      auto dir = read_text(it->value("options", Json::object()).value("dir", Json()), "app.security.pattern.dir");
      if (!dir) return std::unexpected(dir.error());
      security.pattern.isolation_folder = std::move(*dir);
    } else {
      return fail("app.security.pattern: expected \"brownfield\" or \"isolation\"");
    }
  }
  if (auto it = value.find("assetProtocol"); it != value.end()) {
    auto enabled = read_flag(*it, "enable", false);
    if (!enabled) return std::unexpected(enabled.error());
    security.asset_protocol.enabled = *enabled;
    // A scope given as a list is the allow list alone. As a map, a missing "allow" or "deny"
    // defaults to an empty list. Both are read before either is checked, so a bad allow is
    // reported first.
    if (auto scope = it->find("scope"); scope != it->end()) {
      if (scope->is_array()) {
        auto list = read_text_list(*scope, "app.security.assetProtocol.scope");
        if (!list) return std::unexpected(list.error());
        security.asset_protocol.allowed_paths = std::move(*list);
      } else {
        auto allow = read_text_list(scope->value("allow", Json::array()), "app.security.assetProtocol.scope.allow");
        auto deny = read_text_list(scope->value("deny", Json::array()), "app.security.assetProtocol.scope.deny");
        if (!allow) return std::unexpected(allow.error());
        if (!deny) return std::unexpected(deny.error());
        security.asset_protocol.allowed_paths = std::move(*allow);
        security.asset_protocol.denied_paths = std::move(*deny);
      }
    }
  }
  // freezePrototype defaults to false when absent.
  auto freeze = read_flag(value, "freezePrototype", false);
  if (!freeze) return std::unexpected(freeze.error());
  security.freeze_prototype = *freeze;
  return security;
}

Result<AppSettings> read_app(const Json& value) {
  if (!value.is_object()) return fail("app: expected a map");
  AppSettings app;
  if (auto it = value.find("windows"); it != value.end()) {
    if (!it->is_array()) return fail("app.windows: expected a list");
    for (const auto& window : *it) {
      // Its error message gets the "app.windows: " prefix, and the first bad window stops the
      // read.
      auto definition = read_window_definition(window);
      if (!definition) return fail("app.windows: " + definition.error().message);
      app.windows.push_back(std::move(*definition));
    }
  }
  if (auto it = value.find("security"); it != value.end()) {
    auto security = read_security(*it);
    if (!security) return std::unexpected(security.error());
    app.security = std::move(*security);
  }
  // trayIcon is kept as raw JSON unless it is null.
  if (auto it = value.find("trayIcon"); it != value.end() && !it->is_null()) app.tray_icon = *it;
  // Each of the three flags defaults to false when its key is absent.
  for (auto [key, flag] : {std::pair{"macOSPrivateApi", &app.macos_private_api},
                           std::pair{"withGlobalWeft", &app.with_global_api},
                           std::pair{"enableGTKAppId", &app.enable_gtk_app_id}}) {
    auto read = read_flag(value, key, false);
    if (!read) return std::unexpected(read.error());
    *flag = *read;
  }
  return app;
}

Result<BuildSettings> read_build(const Json& value) {
  if (!value.is_object()) return fail("build: expected a map");
  BuildSettings build;
  // Six optional texts, each left unset when absent or null.
  for (auto [key, slot] : {std::pair{"devUrl", &build.dev_url}, std::pair{"frontendDist", &build.frontend_dist},
                           std::pair{"beforeDevCommand", &build.before_dev_command},
                           std::pair{"beforeBuildCommand", &build.before_build_command},
                           std::pair{"beforeBundleCommand", &build.before_bundle_command},
                           std::pair{"runner", &build.runner}}) {
    auto text = read_optional_text(value, key);
    if (!text) return std::unexpected(text.error());
    *slot = std::move(*text);
  }
  // A devUrl that classify_url reports as WebviewUrl::Kind::App is rejected.
  if (build.dev_url && classify_url(*build.dev_url).kind == WebviewUrl::Kind::App)
    return fail("build.devUrl: relative URL without a base");
  // A null "features" counts as absent.
  if (auto it = value.find("features"); it != value.end() && !it->is_null()) {
    auto list = read_text_list(*it, "build.features");
    if (!list) return std::unexpected(list.error());
    build.features = std::move(*list);
  }
  auto remove = read_flag(value, "removeUnusedCommands", false);
  if (!remove) return std::unexpected(remove.error());
  build.remove_unused_commands = *remove;
  return build;
}

Result<WebviewInstallMode> read_install_mode(const Json& value) {
  WebviewInstallMode mode;
  // A missing "type" reads as "" and fails as unknown, like any name outside the five below.
  const std::string type = value.value("type", "");
  using Kind = WebviewInstallMode::Kind;
  static const std::pair<std::string_view, Kind> kinds[] = {
      {"skip", Kind::Skip},
      {"downloadBootstrapper", Kind::DownloadBootstrapper},
      {"embedBootstrapper", Kind::EmbedBootstrapper},
      {"offlineInstaller", Kind::OfflineInstaller},
      {"fixedRuntime", Kind::FixedRuntime},
  };
  bool known = false;
  for (auto [name, kind] : kinds)
    if (type == name) mode.kind = kind, known = true;
  if (!known) return fail("bundle.windows.webviewInstallMode: unknown type `" + type + "`");
  // silent defaults to true; only fixedRuntime reads, and requires, a text "path".
  auto silent = read_flag(value, "silent", true);
  if (!silent) return std::unexpected(silent.error());
  mode.silent = *silent;
  if (mode.kind == Kind::FixedRuntime) {
    auto path = read_text(value.value("path", Json()), "bundle.windows.webviewInstallMode.path");
    if (!path) return std::unexpected(path.error());
    mode.fixed_runtime_path = std::move(*path);
  }
  return mode;
}

Result<BundleSettings> read_bundle(const Json& value) {
  if (!value.is_object()) return fail("bundle: expected a map");
  BundleSettings bundle;
  auto active = read_flag(value, "active", false);
  if (!active) return std::unexpected(active.error());
  bundle.active = *active;
  // targets is assigned only when a text is given, otherwise BundleSettings' own default stays.
  if (auto targets = read_optional_text(value, "targets"); !targets) {
    return std::unexpected(targets.error());
  } else if (*targets) {
    bundle.targets = std::move(**targets);
  }
  if (auto it = value.find("icon"); it != value.end()) {
    auto list = read_text_list(*it, "bundle.icon");
    if (!list) return std::unexpected(list.error());
    bundle.icons = std::move(*list);
  }
  for (auto [key, flag] : {std::pair{"createUpdaterArtifacts", &bundle.create_updater_artifacts},
                           std::pair{"useLocalToolsDir", &bundle.use_local_tools_dir}}) {
    auto read = read_flag(value, key, false);
    if (!read) return std::unexpected(read.error());
    *flag = *read;
  }
  if (auto it = value.find("windows"); it != value.end()) {
    auto& windows = bundle.windows;
    for (auto [key, slot] : {std::pair{"digestAlgorithm", &windows.digest_algorithm},
                             std::pair{"certificateThumbprint", &windows.certificate_thumbprint},
                             std::pair{"timestampUrl", &windows.timestamp_url}}) {
      auto text = read_optional_text(*it, key);
      if (!text) return std::unexpected(text.error());
      *slot = std::move(*text);
    }
    // timestampProtocol defaults to false and allowDowngrades to true; both are read before either
    // error is checked.
    auto tsp = read_flag(*it, "timestampProtocol", false);
    auto downgrades = read_flag(*it, "allowDowngrades", true);
    if (!tsp) return std::unexpected(tsp.error());
    if (!downgrades) return std::unexpected(downgrades.error());
    windows.tsp = *tsp;
    windows.allow_downgrades = *downgrades;
    if (auto mode = it->find("webviewInstallMode"); mode != it->end()) {
      auto read = read_install_mode(*mode);
      if (!read) return std::unexpected(read.error());
      windows.webview_install_mode = std::move(*read);
    }
  }
  return bundle;
}

bool is_decimal(std::string_view text) {
  // Empty text is not decimal, so callers reject empty numbers.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Splits on every '.', so "rc.1" gives ["rc","1"]. Each segment must be nonempty and contain only
// ASCII letters, digits or '-', so "", "a..b" and "a." fail. With numeric_no_leading_zero, an
// all-digit segment of two or more digits may not start with '0': "01" fails, while "0" and "0a"
// pass.
Result<std::vector<std::string>> split_identifiers(std::string_view text, bool numeric_no_leading_zero,
                                                    std::string_view what) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    // With no dot left, npos as the length takes the rest of the text.
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return fail("empty identifier segment in " + std::string(what));
    for (char c : part) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return fail("unexpected character in " + std::string(what));
    }
    if (numeric_no_leading_zero && is_decimal(part) && part.size() > 1 && part[0] == '0')
      return fail("invalid leading zero in " + std::string(what) + " identifier");
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

// Lists join with ", ", and map entries become "key value" joined with "; ", so {"a":"1","b":"2"}
// gives "a 1; b 2".
std::string render_header_value(const HeaderValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) return join(*list, ", ");
  std::vector<std::string> entries;
  for (const auto& [key, item] : std::get<HeaderMap>(value)) entries.push_back(key + " " + item);
  return join(entries, "; ");
}

// Emits only the set slots, in slot-table order rather than document order.
std::vector<std::pair<std::string, std::string>> HeaderSettings::rendered() const {
  std::vector<std::pair<std::string, std::string>> out;
  HeaderSettings copy = *this;  // header_slot takes a mutable record; the copy is small
  for (size_t i = 0; i < std::size(kHeaderSlotNames); ++i) {
    const auto& slot = *header_slot(copy, i);
    if (slot) out.emplace_back(std::string(kHeaderSlotNames[i]), render_header_value(*slot));
  }
  return out;
}

// Build metadata is cut off at the first '+', then the pre-release at the first '-' of what
// remains, leaving "major.minor.patch". "1.2.3-rc.1+build.5" gives 1, 2, 3, pre-release ["rc","1"]
// and build ["build","5"]. A '-' after the '+', as in "1.0.0+a-b", stays in the build.
Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;
  size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto build = split_identifiers(rest.substr(plus + 1), false, "build metadata");
    if (!build) return std::unexpected(build.error());
    version.build_metadata = std::move(*build);
    rest = rest.substr(0, plus);
  }
  size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto pre = split_identifiers(rest.substr(dash + 1), true, "pre-release");
    if (!pre) return std::unexpected(pre.error());
    version.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (size_t i = 0; i < 3; ++i) {
    size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return fail(std::string("unexpected end of input while parsing ") + names[i + 1] + " version number");
    std::string_view number = rest.substr(0, dot);
    if (!is_decimal(number)) return fail(std::string("invalid ") + names[i] + " version number");
    if (number.size() > 1 && number[0] == '0') return fail(std::string("invalid leading zero in ") + names[i] + " version number");
    // Digits are already checked, so an out-of-range value above 64 bits is the failure this
    // catches.
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
    if (ec != std::errc() || end != number.data() + number.size())
      return fail(std::string("value of ") + names[i] + " version number exceeds u64::MAX");
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

Result<ApplicationConfig> read_application_config(const Json& document) {
  if (!document.is_object()) return fail("configuration: expected a map");
  ApplicationConfig config;
  for (auto [key, slot] : {std::pair{"productName", &config.product_name}, std::pair{"version", &config.version},
                           std::pair{"$schema", &config.schema}, std::pair{"mainBinaryName", &config.main_binary_name}}) {
    auto text = read_optional_text(document, key);
    if (!text) return std::unexpected(text.error());
    *slot = std::move(*text);
  }
  // identifier is required: absent or non-text fails.
  auto identifier = read_text(document.value("identifier", Json()), "identifier");
  if (!identifier) return std::unexpected(identifier.error());
  config.identifier = std::move(*identifier);
  // The version is only validated, and the parsed value is not kept.
  if (config.version) {
    auto parsed = parse_semantic_version(*config.version);
    if (!parsed) return fail("version: " + parsed.error().message);
  }
  if (auto it = document.find("app"); it != document.end()) {
    auto app = read_app(*it);
    if (!app) return std::unexpected(app.error());
    config.app = std::move(*app);
  }
  if (auto it = document.find("build"); it != document.end()) {
    auto build = read_build(*it);
    if (!build) return std::unexpected(build.error());
    config.build = std::move(*build);
  }
  if (auto it = document.find("bundle"); it != document.end()) {
    auto bundle = read_bundle(*it);
    if (!bundle) return std::unexpected(bundle.error());
    config.bundle = std::move(*bundle);
  }
  // plugins must be a map and is stored as raw JSON.
  if (auto it = document.find("plugins"); it != document.end()) {
    if (!it->is_object()) return fail("plugins: expected a map");
    config.plugins = *it;
  }
  return config;
}

}  // namespace weft::context
