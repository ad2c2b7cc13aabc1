#pragma once
// The access authority decides every command call a page makes: refused, or the grants that
// allow it. It holds the permission manifests and the access table for the life of the process,
// and converts scope values into the types the commands use, once per scope id or service.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "access/access_table.hpp"
#include "access/permission_manifest.hpp"
#include "base/error.hpp"
#include "patterns/url.hpp"

namespace weft::access {

// Where a call comes from: the program's own embedded pages, or a remote page with its URL.
class CallerOrigin {
 public:
  static CallerOrigin local() { return CallerOrigin(); }
  // Parses the URL once; a URL that does not parse matches no remote context.
  static CallerOrigin remote(std::string_view url);

  bool is_local() const { return local_; }
  const std::string& url() const { return url_; }
  const std::optional<patterns::UrlComponents>& components() const { return components_; }

 private:
  CallerOrigin() = default;
  bool local_ = true;
  std::string url_;
  std::optional<patterns::UrlComponents> components_;
};

// A command's scope type T provides `static Result<T> from_scope_value(const ScopeValue&)`.
template <class T>
concept ScopeType = requires(const ScopeValue& value) {
  { T::from_scope_value(value) } -> std::same_as<Result<T>>;
};

// Converted scope values handed to a command: allow entries admit a value, deny entries exclude it.
template <class T>
struct ScopeLists {
  std::vector<std::shared_ptr<const T>> allow;
  std::vector<std::shared_ptr<const T>> deny;
};

class AccessAuthority {
 public:
  AccessAuthority(ManifestMap manifests, AccessTable table);
  AccessAuthority(const AccessAuthority&) = delete;
  AccessAuthority& operator=(const AccessAuthority&) = delete;

  // The grants that allow `command` for this caller, in table order, or the refusal
  // "Command <command> not allowed by ACL". A command denied for the caller's origin is refused
  // whatever window it comes from.
  Result<std::vector<CommandGrant>> decide(std::string_view command, std::string_view window_label,
                                           std::string_view webview_label, const CallerOrigin& origin) const;

  // Whether the program has a manifest of its own (under "__app-acl__").
  bool has_app_manifest() const;

  // The command scopes named by the grants that admitted a call, in grant order (empty lists
  // for no grants). Fails with "error deserializing scope: " and the conversion's text.
  template <ScopeType T>
  Result<ScopeLists<T>> command_scope(std::span<const CommandGrant> grants) const {
    ScopeLists<T> lists;
    for (const auto& grant : grants) {
      if (!grant.scope_id) continue;
      auto converted = cached_command_scope(*grant.scope_id, typeid(T), &convert_scope<T>);
      if (!converted) return std::unexpected(converted.error());
      append(lists, *std::static_pointer_cast<const ScopeLists<T>>(*converted));
    }
    return lists;
  }

  // The global scope of a service (empty lists when it has none).
  template <ScopeType T>
  Result<ScopeLists<T>> global_scope(std::string_view service) const {
    auto converted = cached_global_scope(service, typeid(T), &convert_scope<T>);
    if (!converted) return std::unexpected(converted.error());
    return *std::static_pointer_cast<const ScopeLists<T>>(*converted);
  }

  const ManifestMap& manifests() const { return manifests_; }
  const AccessTable& table() const { return table_; }

 private:
  using Converted = std::shared_ptr<const void>;
  using Converter = Result<Converted> (*)(const GrantScope&);

  template <ScopeType T>
  static Result<Converted> convert_scope(const GrantScope& scope) {
    auto lists = std::make_shared<ScopeLists<T>>();
    for (auto [values, out] : {std::pair{&scope.allow, &lists->allow}, std::pair{&scope.deny, &lists->deny}}) {
      for (const auto& value : *values) {
        auto converted = T::from_scope_value(value);
        if (!converted) return fail("error deserializing scope: " + converted.error().message);
        out->push_back(std::make_shared<const T>(std::move(*converted)));
      }
    }
    return Converted(std::move(lists));
  }

  template <class T>
  static void append(ScopeLists<T>& into, const ScopeLists<T>& from) {
    into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
    into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
  }

  Result<Converted> cached_command_scope(uint64_t id, std::type_index type, Converter convert) const;
  Result<Converted> cached_global_scope(std::string_view service, std::type_index type, Converter convert) const;

  const ManifestMap manifests_;
  const AccessTable table_;
  const GrantScope empty_scope_;

  // Guards the decision and the caches; the tables themselves never change.
  mutable std::mutex lock_;
  mutable std::map<std::pair<uint64_t, std::type_index>, Converted> command_scope_cache_;
  mutable std::map<std::pair<std::string, std::type_index>, Converted, std::less<>> global_scope_cache_;
};

}  // namespace weft::access
