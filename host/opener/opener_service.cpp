/*
 * Handles the opener's three commands. Arguments and scope are read on the calling thread; the
 * scope check and the launch then run as a task on the shell's workers, and each task settles the
 * reply through answer. The link-click script goes to pages only when open_links is set.
 */
#include "opener/opener_service.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "bridge/arguments.hpp"
#include "opener/link_click_script.hpp"
#include "shell/app.hpp"

namespace weft::opener {

namespace {

struct Target {
  std::string text;
  std::optional<std::string> with;
};

weft::Result<Target> read_target(const shell::CommandInvocation& invocation, std::string_view key) {
  auto text = bridge::read_argument(invocation, key, &bridge::to_string_value);
  if (!text) return std::unexpected(text.error());
  // `with` is optional: a missing key gives none, which the scope then judges against each entry's
  // program rule.
  auto with = bridge::read_optional_argument(invocation, "with", &bridge::to_string_value);
  if (!with) return std::unexpected(with.error());
  return Target{std::move(*text), std::move(*with)};
}

void answer(shell::ReplySink& reply, const weft::Result<void>& outcome) {
  // Success resolves the reply with JSON null; a failure rejects it with only its message text.
  if (outcome) reply.resolve(nlohmann::json(nullptr));
  else reply.reject_text(outcome.error().message);
}

}  // namespace

weft::Result<OpenerScope> call_scope(const shell::AppHandle& app, const shell::CommandInvocation& invocation) {
  OpenerScope scope;
  const auto& authority = app->context().authority;
  // Without an authority the scope stays empty, and with no allow entries every check refuses.
  if (!authority) return scope;
  if (invocation.grants) {
    auto granted = authority->command_scope<OpenerScopeEntry>(*invocation.grants);
    if (!granted) return std::unexpected(granted.error());
    merge_scope(scope, *granted);
  }
  auto global = authority->global_scope<OpenerScopeEntry>("opener");
  if (!global) return std::unexpected(global.error());
  merge_scope(scope, *global);
  return scope;
}

OpenerService::OpenerService(bool open_links, std::shared_ptr<TargetLauncher> launcher)
    : open_links_(open_links), launcher_(std::move(launcher)) {}

std::optional<std::string> OpenerService::page_init_script() const {
  if (!open_links_) return std::nullopt;
  return std::string(kLinkClickScript);
}

bool OpenerService::handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) {
  const std::string& command = invocation.command;
  // Returning false leaves other commands to other services. Every handled command returns true,
  // whether it replied already or will reply later.
  if (command != "open_url" && command != "open_path" && command != "reveal_item_in_dir") return false;

  if (command == "reveal_item_in_dir") {
    auto path = bridge::read_argument(invocation, "path", &bridge::to_string_value);
    if (!path) {
      invocation.reply.reject_text(path.error().message);
      return true;
    }
    // The reply is copied into the task, which answers after this method has returned.
    app->tasks().spawn([launcher = launcher_, reply = invocation.reply, path = *path]() mutable {
      // Only the root (and an empty path) has no parent folder.
      const std::filesystem::path item(path);
      // "/" has no relative path and "" is empty, so both are rejected; "notes.txt" passes even
      // though its parent folder is empty.
      if (item.empty() || !item.has_relative_path()) {
        reply.reject_text("Path doesn't have a parent: " + path);
        return;
      }
      answer(reply, launcher->reveal(path));
    });
    return true;
  }

  auto target = read_target(invocation, command == "open_url" ? "url" : "path");
  if (!target) {
    invocation.reply.reject_text(target.error().message);
    return true;
  }
  auto scope = call_scope(app, invocation);
  if (!scope) {
    invocation.reply.reject_text(scope.error().message);
    return true;
  }
  const bool is_url = command == "open_url";
  app->tasks().spawn([launcher = launcher_, reply = invocation.reply, scope = std::move(*scope),
                      target = std::move(*target), is_url, identifier = app->context().config.identifier]() mutable {
    if (is_url) {
      auto admitted = check_open_url(scope, target.text, target.with);
      // A refusal is answered as it is; the launcher is called only after the check admits the
      // target.
      answer(reply, admitted ? launcher->open_url(target.text, target.with) : admitted);
    } else {
      auto admitted = check_open_path(scope, target.text, target.with, identifier);
      answer(reply, admitted ? launcher->open_path(target.text, target.with) : admitted);
    }
  });
  return true;
}

}  // namespace weft::opener
