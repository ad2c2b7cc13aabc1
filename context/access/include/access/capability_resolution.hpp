#pragma once
// Resolving the program's capabilities into the access table, at build time.
//
// A capability document names the windows and web views it applies to, whether it covers the
// program's own pages (`local`), the remote URL patterns it covers (`remote.urls`), and its
// permissions: "manifest-key:identifier" texts, or {identifier, allow, deny} maps that give the
// permission's commands a command scope of their own. Every permission (a set is followed to its
// members) that allows or denies a command adds one group of grants to that command: one grant
// per context of the capability, in its order. A permission that carries a scope in its manifest
// adds that scope to its service's global scope.
//
// Texts of the form "${name}" in remote URLs and scope values stand for a remote URL pattern of
// the variant's settings: "maker-domain", "second-domain" and "course-domain", in that order.

#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/permission_manifest.hpp"
#include "base/error.hpp"

namespace weft::access {

// The access table document (the form read_access_table reads) for the capabilities, in order.
Result<nlohmann::json> resolve_capabilities(const ManifestMap& manifests,
                                            const std::vector<nlohmann::ordered_json>& capabilities,
                                            std::span<const std::string> remote_url_patterns);

}  // namespace weft::access
