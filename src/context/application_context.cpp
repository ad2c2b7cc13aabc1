/*
 * Builds the program's application context from compiled-in generated constants: the configuration
 * JSON, the package texts, the asset table, the access authority, the icon, the service scripts
 * and the variant settings. Documents are parsed without exceptions and every Result is unwrapped,
 * so any malformed item ends the process instead of leaving a partial context.
 */
#include "program/context/application_context.hpp"

#include "access/authority_documents.hpp"
#include "base/panic.hpp"
#include "program/context/generated_access_data.hpp"
#include "program/context/generated_assets.hpp"
#include "program/context/generated_data.hpp"

namespace keyloft::context {
namespace {

using weft::fail;
using weft::Result;
using weft::unwrap;
using weft::context::ApplicationContext;
using weft::context::Image;
using weft::context::VariantSettings;

using Json = nlohmann::ordered_json;

Result<Json> parse_document(std::string_view text) {
  // With exceptions off, bad text yields a discarded value instead of throwing, and the check
  // below turns that into a failure.
  auto document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return fail("the compiled-in document is not well-formed JSON");
  return document;
}

Result<VariantSettings> read_variant(const Json& document) {
  VariantSettings variant;
  variant.name = std::string(generated::kVariantName);
  if (!document.is_object()) return fail("variant settings: expected a map");
  // A missing origin becomes an empty string, and of the URL patterns only the string entries are
  // kept.
  variant.course_site_origin = document.value("courseSiteOrigin", "");
  for (const auto& pattern : document.value("remoteUrlPatterns", Json::array()))
    if (pattern.is_string()) variant.remote_url_patterns.push_back(pattern.get<std::string>());
  // The host stays unset unless the key is present and holds a string.
  if (auto host = document.find("acceptedTestCertificateHost"); host != document.end() && host->is_string())
    variant.accepted_test_certificate_host = host->get<std::string>();
  return variant;
}

}  // namespace

ApplicationContext make_application_context() {
  const Json document = unwrap(parse_document(generated::kConfigurationDocument));
  ApplicationContext context;
  context.config = unwrap(weft::context::read_application_config(document));

  // The configured product name takes precedence over the generated package name; a missing
  // version is parsed as an empty string, and unwrap ends the process if the parser rejects it.
  context.package.name = context.config.product_name.value_or(std::string(generated::kPackageName));
  context.package.version = unwrap(weft::context::parse_semantic_version(context.config.version.value_or("")));
  context.package.authors = generated::kPackageAuthors;
  context.package.description = generated::kPackageDescription;
  context.package.package_name = generated::kPackageName;

  context.assets = generated::kEmbeddedAssetTable;
  context.authority = unwrap(weft::access::make_access_authority(generated::kPermissionManifestsDocument, generated::kAccessTableDocument));
  // Without the flag, default_window_icon keeps its default value.
  if (generated::kHasDefaultWindowIcon)
    context.default_window_icon =
        Image{generated::kDefaultWindowIconRgba, generated::kDefaultWindowIconWidth, generated::kDefaultWindowIconHeight};

  context.service_scripts.assign(generated::kServiceScripts.begin(), generated::kServiceScripts.end());
  // The variant document gets the same two fatal steps: parsing, then reading its fields.
  context.variant = unwrap(read_variant(unwrap(parse_document(generated::kVariantSettingsDocument))));
  return context;
}

}  // namespace keyloft::context
