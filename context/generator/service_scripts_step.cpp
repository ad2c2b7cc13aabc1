// The service-scripts step: fixes the bundled page service scripts (js/, bundled and checked by
// the build) into the program, in the order pages run them. They are carried only when the
// configuration turns the global API on.

#include <fstream>
#include <sstream>

#include "context/settings.hpp"
#include "generator.hpp"

namespace weft::generator {

Result<void> generate_service_scripts(const GeneratorInput& input) {
  auto document = read_json_document(input.documents_dir / "app.json");
  if (!document) return std::unexpected(document.error());
  auto config = context::read_application_config(*document);
  if (!config) return fail("app.json: " + config.error().message);

  std::string out;
  out += generated_source_head(input, "the bundled page service scripts", "generated_data.hpp");
  if (config->app.with_global_api && !input.service_scripts.empty()) {
    out += "namespace {\nconst std::string_view kScripts[] = {\n";
    for (const auto& path : input.service_scripts) {
      std::ifstream in(path, std::ios::binary);
      if (!in) return fail(path.string() + ": cannot be read");
      std::ostringstream text;
      text << in.rdbuf();
      const std::string script = text.str();
      if (script.empty() || script.back() != '\n') return fail(path.string() + ": a service script must end with a line feed");
      out += "  " + cpp_string_view_literal(script) + ",\n";
    }
    out += "};\n}  // namespace\n\n";
    out += "const std::span<const std::string_view> kServiceScripts(kScripts);\n\n";
  } else {
    out += "const std::span<const std::string_view> kServiceScripts;\n\n";
  }
  out += generated_source_tail(input);
  return write_generated_file(input, "service_scripts_data.cpp", out);
}

}  // namespace weft::generator
