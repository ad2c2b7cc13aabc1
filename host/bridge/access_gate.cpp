/*
 * Adapts an AccessAuthority to the bridge's AccessGate interface. decide forwards the command,
 * both labels and the caller's origin, then copies the returned grants and the manifest flag into
 * an Answer. authority_gate wraps the adapter for shared use.
 */
#include "bridge/access_gate.hpp"

namespace weft::bridge {

namespace {
class AuthorityGate final : public AccessGate {
 public:
  explicit AuthorityGate(std::shared_ptr<const weft::access::AccessAuthority> authority)
      : authority_(std::move(authority)) {}

  Answer decide(std::string_view command, std::string_view window_label, std::string_view webview_label,
                const weft::access::CallerOrigin& origin) const override {
    Answer answer;
    // Without an authority the Answer stays default-constructed.
    if (!authority_) return answer;
    // When the authority returns no grants, answer.grants keeps its default, but the manifest flag
    // is still filled in below.
    if (auto grants = authority_->decide(command, window_label, webview_label, origin)) answer.grants = std::move(*grants);
    answer.has_app_manifest = authority_->has_app_manifest();
    return answer;
  }

 private:
  std::shared_ptr<const weft::access::AccessAuthority> authority_;
};
}  // namespace

std::shared_ptr<const AccessGate> authority_gate(std::shared_ptr<const weft::access::AccessAuthority> authority) {
  return std::make_shared<AuthorityGate>(std::move(authority));
}

}  // namespace weft::bridge
