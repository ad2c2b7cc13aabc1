// weft-gen --variant <name> --documents <dir> --permissions <dir> --namespace <ns> --headers <prefix>
//          --page <dir> --icons <dir> --out <dir> [--service-script <file>]...
// Runs every generation step; the first failure stops the build with a message naming the document.

#include <cstdio>
#include <string>

#include "generator.hpp"

using weft::generator::GeneratorInput;

// Options come as flag/value pairs. A last flag without a value is skipped, a repeated flag keeps
// its last value, and --service-script values accumulate in order.
int main(int argc, char** argv) {
  GeneratorInput input;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--variant") input.variant = value;
    else if (flag == "--documents") input.documents_dir = value;
    else if (flag == "--permissions") input.permissions_dir = value;
    else if (flag == "--namespace") input.data_namespace = value;
    else if (flag == "--headers") input.data_headers = value;
    else if (flag == "--page") input.page_dir = value;
    else if (flag == "--icons") input.icons_dir = value;
    else if (flag == "--out") input.out_dir = value;
    else if (flag == "--service-script") input.service_scripts.emplace_back(value);
    else {
      // Any unrecognized flag ends the run with status 2.
      std::fprintf(stderr, "weft-gen: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  // Only these five are required; --headers, --page and --icons may be left empty.
  if (input.variant.empty() || input.documents_dir.empty() || input.permissions_dir.empty() || input.data_namespace.empty() ||
      input.out_dir.empty()) {
    std::fprintf(stderr,
                 "usage: weft-gen --variant <name> --documents <dir> --permissions <dir> --namespace <ns> --headers <prefix> "
                 "--page <dir> --icons <dir> --out <dir>\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(input.out_dir, ec);

  // settings.json is read once here, and only the chosen variant's section is passed to the steps.
  auto settings = weft::generator::read_json_document(input.documents_dir / "settings.json");
  if (!settings) {
    std::fprintf(stderr, "weft-gen: %s\n", settings.error().message.c_str());
    return 1;
  }
  // The variant must be a top-level member of settings.json.
  if (!settings->contains(input.variant)) {
    std::fprintf(stderr, "weft-gen: settings.json has no variant \"%s\"\n", input.variant.c_str());
    return 1;
  }
  input.settings = (*settings)[input.variant];

  struct Step {
    const char* name;
    weft::Result<void> (*run)(const GeneratorInput&);
  };
  const Step steps[] = {
      {"config", weft::generator::generate_config},
      {"assets", weft::generator::generate_assets},
      {"access", weft::generator::generate_access},
      {"service scripts", weft::generator::generate_service_scripts},
  };
  // Exit status 1 marks a document or step failure, as against 2 for a usage error. Files already
  // written by earlier steps stay in place.
  for (const auto& step : steps) {
    auto result = step.run(input);
    if (!result) {
      std::fprintf(stderr, "weft-gen: %s step: %s\n", step.name, result.error().message.c_str());
      return 1;
    }
  }
  return 0;
}
