// The configuration step: validates the configuration document with the same readers the program
// uses, then fixes the canonical document and this variant's settings into the program.

#include "context/settings.hpp"
#include "generator.hpp"

namespace weft::generator {

// Every check runs before any output is built, so a rejected document leaves config_data.cpp as it
// was.
Result<void> generate_config(const GeneratorInput& input) {
  auto document = read_json_document(input.documents_dir / "app.json");
  if (!document) return std::unexpected(document.error());
  auto config = context::read_application_config(*document);
  if (!config) return fail("app.json: " + config.error().message);
  // Beyond what read_application_config accepts, this program needs at least one window plus
  // productName and version.
  if (config->app.windows.empty()) return fail("app.json: app.windows: at least one window is needed");
  if (!config->product_name || !config->version) return fail("app.json: productName and version are needed");
  // If package is absent, this non-const lookup adds a null member, which the contains checks then
  // refuse.
  const auto& package = (*document)["package"];
  for (const char* key : {"name", "authors", "description"})
    if (!package.contains(key) || !package[key].is_string()) return fail(std::string("app.json: package.") + key + ": expected a text");
  // These settings keys are checked only for presence, not for their types.
  for (const char* key : {"courseSiteOrigin", "remoteUrlPatterns"})
    if (!input.settings.contains(key)) return fail(std::string("settings.json: ") + input.variant + "." + key + " is missing");

  // The whole source is assembled in memory and handed to write_generated_file at the end.
  std::string out;
  out += generated_source_head(input, "app.json and settings.json", "generated_data.hpp");
  // dump() gives the compact form, with members in document order since the type is ordered_json.
  out += "const std::string_view kConfigurationDocument = " + cpp_string_view_literal(document->dump()) + ";\n\n";
  out += "const std::string_view kVariantSettingsDocument = " + cpp_string_view_literal(input.settings.dump()) + ";\n\n";
  out += "const std::string_view kPackageAuthors = " + cpp_string_view_literal(package["authors"].get<std::string>()) + ";\n";
  out += "const std::string_view kPackageDescription = " + cpp_string_view_literal(package["description"].get<std::string>()) + ";\n";
  out += "const std::string_view kPackageName = " + cpp_string_view_literal(package["name"].get<std::string>()) + ";\n\n";
  out += "const std::string_view kVariantName = " + cpp_string_view_literal(input.variant) + ";\n\n";
  out += generated_source_tail(input);
  // The file is written only when it differs, so an unchanged configuration triggers no recompile.
  return write_generated_file(input, "config_data.cpp", out);
}

}  // namespace weft::generator
