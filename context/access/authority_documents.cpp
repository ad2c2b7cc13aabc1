/*
 * Builds the shared AccessAuthority from the two JSON texts compiled into the program. It parses
 * and reads the manifests first and the access table second, and returns the first failure with a
 * message naming the document that failed.
 */
#include "access/authority_documents.hpp"

namespace weft::access {
namespace {

Result<nlohmann::json> parse(std::string_view text, const char* what) {
  // Parsing without exceptions gives a discarded value on malformed text, which is turned into an
  // error result here instead of a throw.
  auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return fail(std::string(what) + ": not a well-formed JSON document");
  return document;
}

}  // namespace

Result<std::shared_ptr<AccessAuthority>> make_access_authority(std::string_view manifests_document,
                                                               std::string_view access_table_document) {
  auto manifests_json = parse(manifests_document, "the permission manifests");
  if (!manifests_json) return std::unexpected(manifests_json.error());
  auto manifests = read_manifests_document(*manifests_json);
  if (!manifests) return std::unexpected(manifests.error());
  auto table_json = parse(access_table_document, "the access table");
  if (!table_json) return std::unexpected(table_json.error());
  auto table = read_access_table(*table_json);
  if (!table) return std::unexpected(table.error());
  return std::make_shared<AccessAuthority>(std::move(*manifests), std::move(*table));
}

}  // namespace weft::access
