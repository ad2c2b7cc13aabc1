#pragma once
// The build-time generator: reads a program's documents (its configuration, settings and
// capabilities), the shell's permission manifests, the built page tree and the icons, and writes
// C++ sources holding their values as constant data in the program's namespace.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace weft::generator {

struct GeneratorInput {
  std::string variant;                 // "app" or "test"
  std::filesystem::path documents_dir;  // the program's app.json, settings.json and capabilities/
  std::filesystem::path permissions_dir;  // the shell's permission manifests (context/permissions/)
  std::string data_namespace;           // the namespace the program declares the data in
  std::string data_headers;             // the include prefix of the program's headers declaring it
  std::filesystem::path page_dir;      // the built page tree
  std::filesystem::path icons_dir;     // icons/
  std::filesystem::path out_dir;       // where this variant's sources go
  std::vector<std::filesystem::path> service_scripts;  // the bundled page service scripts, in order
  nlohmann::ordered_json settings;     // this variant's section of settings.json
};

// Writes one generated file; a file whose content is unchanged is left alone so that the build
// does not recompile it.
Result<void> write_generated_file(const GeneratorInput& input, std::string_view name, std::string_view content);

// Reads a JSON document, naming the file in every failure.
Result<nlohmann::ordered_json> read_json_document(const std::filesystem::path& path);

// A C++ expression of type std::string_view for arbitrary bytes (split into literal chunks, since
// compilers limit the length of one literal).
std::string cpp_string_view_literal(std::string_view bytes);

// A C++ initializer list of unsigned char values: "{0x01,0x02,...}".
std::string cpp_byte_array_initializer(std::string_view bytes);

// The steps, in the order they run. Each writes its own files into out_dir.
Result<void> generate_config(const GeneratorInput& input);  // config_data.cpp
Result<void> generate_assets(const GeneratorInput& input);  // assets_data.cpp (context/assets/build/)
Result<void> generate_access(const GeneratorInput& input);  // access_data.cpp (context/access/)
Result<void> generate_service_scripts(const GeneratorInput& input);  // service_scripts_data.cpp

// The opening of a generated source: the notice, the include of the program's header that declares
// the data (data_headers + header) and the opening of the data namespace.
std::string generated_source_head(const GeneratorInput& input, std::string_view notice, std::string_view header);
// The closing of the data namespace.
std::string generated_source_tail(const GeneratorInput& input);

}  // namespace weft::generator
