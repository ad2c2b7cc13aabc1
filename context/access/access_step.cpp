// The access step of weft-gen: reads the permission manifests and the capabilities that the
// configuration lists, resolves them with this variant's remote URL patterns, checks that the
// program can build its authority from the result (every pattern compiles), and writes both
// documents into access_data.cpp.

#include <algorithm>

#include "generator.hpp"
#include "access/access_table.hpp"
#include "access/capability_resolution.hpp"
#include "access/permission_manifest.hpp"

namespace weft::generator {

// Stops at the first problem, naming the file or setting at fault, and writes access_data.cpp only
// after every check has passed.
Result<void> generate_access(const GeneratorInput& input) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(input.permissions_dir, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  // A directory that cannot be opened leaves the loop empty and sets ec, which is reported here
  // instead of yielding an empty set of manifests.
  if (ec) return fail("context/permissions: " + ec.message());
  // Sorting makes the manifests load in the same order on every run, whatever order the directory
  // lists them in.
  std::sort(files.begin(), files.end());
  std::vector<nlohmann::ordered_json> permission_documents;
  for (const auto& file : files) {
    auto document = read_json_document(file);
    if (!document) return std::unexpected(document.error());
    permission_documents.push_back(std::move(*document));
  }
  auto manifests = access::read_permission_documents(permission_documents);
  if (!manifests) return fail("context/permissions: " + manifests.error().message);

  auto config = read_json_document(input.documents_dir / "app.json");
  if (!config) return std::unexpected(config.error());
  std::vector<nlohmann::ordered_json> capabilities;
  // A missing app or app.security, or no capabilities key, leaves the capability list empty
  // instead of failing.
  const auto* app = config->contains("app") ? &(*config)["app"] : nullptr;
  const auto* security = app && app->contains("security") ? &(*app)["security"] : nullptr;
  if (security && security->contains("capabilities")) {
    const auto& list = (*security)["capabilities"];
    if (!list.is_array()) return fail("app.json: app.security.capabilities: expected a list of texts");
    for (const auto& identifier : list) {
      if (!identifier.is_string()) return fail("app.json: app.security.capabilities: expected a list of texts");
      const std::string name = identifier.get<std::string>();
      // The name becomes a file name under capabilities, so an empty name, a slash or a leading
      // dot, which could reach other directories or hidden files, is refused.
      if (name.empty() || name.find('/') != std::string::npos || name.starts_with('.'))
        return fail("app.json: app.security.capabilities: \"" + name + "\" is not a capability name");
      auto document = read_json_document(input.documents_dir / "capabilities" / (name + ".json"));
      if (!document) return std::unexpected(document.error());
      // The file's own identifier must equal the name it is listed under, so a renamed or copied
      // file is caught.
      if (!document->is_object() || document->value("identifier", "") != name)
        return fail("capabilities/" + name + ".json: its identifier is not \"" + name + "\"");
      capabilities.push_back(std::move(*document));
    }
  }

  std::vector<std::string> remote_patterns;
  const auto& patterns = input.settings["remoteUrlPatterns"];
  if (!patterns.is_array()) return fail("settings.json: " + input.variant + ".remoteUrlPatterns: expected a list of texts");
  // Each of this variant's patterns must be a text; they are passed unchanged to the resolution.
  for (const auto& pattern : patterns) {
    if (!pattern.is_string()) return fail("settings.json: " + input.variant + ".remoteUrlPatterns: expected a list of texts");
    remote_patterns.push_back(pattern.get<std::string>());
  }

  auto table = access::resolve_capabilities(*manifests, capabilities, remote_patterns);
  if (!table) return fail("capabilities: " + table.error().message);
  // The table read here is discarded; only whether the program's reader accepts the resolved table
  // matters.
  if (auto check = access::read_access_table(*table); !check) return fail("capabilities: " + check.error().message);
  const auto manifests_document = access::write_manifests_document(*manifests);
  auto round_trip = access::read_manifests_document(manifests_document);
  // Writing the manifests out and reading them back must give equal manifests, so the embedded
  // document loads into exactly what was checked here; any difference fails the step.
  if (!round_trip || *round_trip != *manifests) return fail("context/permissions: the manifests do not survive being written out");

  std::string out;
  out += generated_source_head(input, "the permission manifests, the capabilities and settings.json", "generated_access_data.hpp");
  // Both documents are embedded as compact JSON text in string_view constants.
  out += "const std::string_view kPermissionManifestsDocument = " + cpp_string_view_literal(manifests_document.dump()) + ";\n\n";
  out += "const std::string_view kAccessTableDocument = " + cpp_string_view_literal(table->dump()) + ";\n\n";
  out += generated_source_tail(input);
  return write_generated_file(input, "access_data.cpp", out);
}

}  // namespace weft::generator
