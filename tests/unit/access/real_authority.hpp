#pragma once
// The access authority built from the program's generated permission data.

#include "access/authority_documents.hpp"
#include "program/context/generated_access_data.hpp"
#include "base/panic.hpp"

namespace weft::access::testing {

inline const AccessAuthority& real_authority() {
  static const std::shared_ptr<AccessAuthority> authority = unwrap(
      make_access_authority(keyloft::context::generated::kPermissionManifestsDocument, keyloft::context::generated::kAccessTableDocument));
  return *authority;
}

}  // namespace weft::access::testing
