#pragma once
// The access authority built from the two documents the generator compiles into the program:
// the permission manifests and the resolved access table.

#include <memory>
#include <string_view>

#include "access/access_authority.hpp"
#include "base/error.hpp"

namespace weft::access {

Result<std::shared_ptr<AccessAuthority>> make_access_authority(std::string_view manifests_document,
                                                               std::string_view access_table_document);

}  // namespace weft::access
