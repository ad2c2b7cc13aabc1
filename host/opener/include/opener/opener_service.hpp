#pragma once
// Opens URLs and files with their default applications.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "opener/launcher.hpp"
#include "opener/opener_scope.hpp"
#include "shell/service.hpp"

namespace weft::opener {

// "open_url", "open_path" and "reveal_item_in_dir". The scopes of the call's grants and the
// service's global scope decide what may be opened; the opening itself runs on the shell's
// worker threads, so a slow desktop never holds up the page's other calls. With
// `open_links`, every page also gets the link-click script.
class OpenerService final : public shell::Service {
 public:
  explicit OpenerService(bool open_links) : OpenerService(open_links, make_gio_launcher()) {}
  OpenerService(bool open_links, std::shared_ptr<TargetLauncher> launcher);

  std::string_view name() const override { return "opener"; }
  const bool& open_links() const { return open_links_; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
  std::optional<std::string> page_init_script() const override;

 private:
  bool open_links_;
  std::shared_ptr<TargetLauncher> launcher_;
};

// The call's scope: the entries of the scopes that came with its grants, then the opener's
// global scope. Fails with the authority's deserializing text.
weft::Result<OpenerScope> call_scope(const shell::AppHandle& app, const shell::CommandInvocation& invocation);

}  // namespace weft::opener
