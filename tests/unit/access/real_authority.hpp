#pragma once
// The access authority built from the program's generated permission data.

#include "access/authority_documents.hpp"
#include "access/generated_access_data.hpp"
#include "base/panic.hpp"

namespace keyloft::access::testing {

inline const AccessAuthority& real_authority() {
  static const std::shared_ptr<AccessAuthority> authority = unwrap(
      make_access_authority(context::generated::kPermissionManifestsDocument, context::generated::kAccessTableDocument));
  return *authority;
}

}  // namespace keyloft::access::testing
