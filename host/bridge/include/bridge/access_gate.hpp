#pragma once
// What dispatch asks of the access decision, once per call.

#include <memory>
#include <optional>
#include <string_view>

#include "access/access_authority.hpp"
#include "shell/command_invocation.hpp"

namespace weft::bridge {

class AccessGate {
 public:
  struct Answer {
    std::optional<shell::CommandGrants> grants;  // none: refused
    bool has_app_manifest = false;               // the program has a manifest of its own
  };

  virtual ~AccessGate() = default;
  virtual Answer decide(std::string_view command, std::string_view window_label, std::string_view webview_label,
                        const weft::access::CallerOrigin& origin) const = 0;
};

// The gate backed by the application context's access authority. Without an authority every
// call is refused.
std::shared_ptr<const AccessGate> authority_gate(std::shared_ptr<const weft::access::AccessAuthority> authority);

}  // namespace weft::bridge
