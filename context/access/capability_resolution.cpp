/*
 * Builds the access table document at build time from capability documents and permission
 * manifests. resolve_capabilities reads each capability with read_capability, which collects its
 * contexts and replaces placeholders in remote URLs, then hands it to a single TableBuilder. For
 * each permission entry, the builder splits the reference and expands sets into leaf permissions.
 * It then appends one grant per context to every command those leaves allow or deny, and object
 * entries also receive a new command scope number. The builder's maps, scope counter and record of
 * global-scope sources accumulate across all capabilities, so input order fixes grant order and
 * scope numbers.
 */
#include "access/capability_resolution.hpp"

#include <array>
#include <map>
#include <set>

#include "json_reading.hpp"

namespace weft::access {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A name's position here picks the entry of the remote URL pattern span, so "${second-domain}"
// takes patterns[1].
constexpr std::array<std::string_view, 3> kPatternNames = {"maker-domain", "second-domain", "course-domain"};
// Expansion fails once depth passes 16, which also stops a set that contains itself, directly or
// through other sets, from recursing without end.
constexpr size_t kMaxSetDepth = 16;

// Replaces every "${name}" in `text` by the remote URL pattern of that name.
Result<std::string> substitute(std::string_view text, std::span<const std::string> patterns, const std::string& what) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("${", pos);
    if (open == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    // The name runs to the first '}' after "${", and a '}' outside any placeholder is copied as
    // is. For example, "*.${second-domain}" with patterns {"a", "b"} gives "*.b".
    // "${course-domain}" with only two patterns fails because index 2 is past the end.
    const size_t close = text.find('}', open);
    if (close == std::string_view::npos) return fail(what + ": unclosed `${` in \"" + std::string(text) + "\"");
    out += text.substr(pos, open - pos);
    const std::string_view name = text.substr(open + 2, close - open - 2);
    size_t index = kPatternNames.size();
    for (size_t k = 0; k < kPatternNames.size(); ++k)
      if (kPatternNames[k] == name) index = k;
    if (index == kPatternNames.size()) return fail(what + ": unknown name `${" + std::string(name) + "}`");
    if (index >= patterns.size()) return fail(what + ": the settings give no remote URL pattern for `" + std::string(name) + "`");
    out += patterns[index];
    pos = close + 1;
  }
  return out;
}

// Rebuilds an ordered value as a plain Json, substituting inside every string, including strings
// nested in lists and maps; map keys are not substituted. Numbers, booleans and null are copied by
// printing and re-parsing. The plain Json holds map keys sorted, so the written key order is lost.
Result<Json> substitute_value(const OrderedJson& value, std::span<const std::string> patterns, const std::string& what) {
  if (value.is_string()) {
    auto text = substitute(value.get<std::string>(), patterns, what);
    if (!text) return std::unexpected(text.error());
    return Json(*text);
  }
  if (value.is_array()) {
    Json list = Json::array();
    for (const auto& item : value) {
      auto converted = substitute_value(item, patterns, what);
      if (!converted) return converted;
      list.push_back(std::move(*converted));
    }
    return list;
  }
  if (value.is_object()) {
    Json map = Json::object();
    for (const auto& [key, item] : value.items()) {
      auto converted = substitute_value(item, patterns, what);
      if (!converted) return converted;
      map[key] = std::move(*converted);
    }
    return map;
  }
  return Json::parse(value.dump());
}

struct Reference {
  std::string manifest_key;
  std::string identifier;
};

Result<Reference> split_reference(std::string_view text) {
  // Splits at the last colon, so "core:window:allow-show" gives manifest "core:window" and
  // identifier "allow-show". A text with no colon, or with its last colon at either end, fails.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    std::string message = "\"";
    message.append(text).append("\" names no permission of a manifest");
    return fail(std::move(message));
  }
  return Reference{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

struct Leaf {
  std::string manifest_key;
  const AccessPermission* permission;
};

// The permissions a reference stands for, sets followed to their members in declared order.
Result<void> expand(const ManifestMap& manifests, const Reference& reference, size_t depth, std::vector<Leaf>& out) {
  const std::string name = reference.manifest_key + ":" + reference.identifier;
  if (depth > kMaxSetDepth) return fail("permission sets nest too deeply at \"" + name + "\"");
  auto manifest = manifests.find(reference.manifest_key);
  if (manifest == manifests.end()) return fail("\"" + name + "\": there is no manifest \"" + reference.manifest_key + "\"");
  const AccessPermissionSet* set = nullptr;
  // "default" is checked before the permissions, so it always means the default set, even if a
  // permission of that name exists.
  if (reference.identifier == "default") {
    if (!manifest->second.default_set) return fail("\"" + name + "\": the manifest has no default set");
    set = &*manifest->second.default_set;
  } else if (auto permission = manifest->second.permissions.find(reference.identifier);
             permission != manifest->second.permissions.end()) {
    // A plain permission is a leaf and ends this branch. The pointer refers into the manifest map,
    // which must outlive the leaves.
    out.push_back({reference.manifest_key, &permission->second});
    return {};
  } else if (auto found = manifest->second.permission_sets.find(reference.identifier);
             found != manifest->second.permission_sets.end()) {
    set = &found->second;
  } else {
    return fail("\"" + name + "\": the manifest has no such permission or set");
  }
  // A member without a colon names something in the same manifest, and one with a colon is a full
  // reference into any manifest. Duplicates are not removed, so a permission reached through two
  // sets appears twice among the leaves.
  for (const auto& member : set->members) {
    Reference next{reference.manifest_key, member};
    if (member.find(':') != std::string::npos) {
      auto full = split_reference(member);
      if (!full) return std::unexpected(full.error());
      next = std::move(*full);
    }
    if (auto r = expand(manifests, next, depth + 1, out); !r) return r;
  }
  return {};
}

struct Capability {
  std::string identifier;
  Json windows;
  Json webviews;
  std::vector<std::optional<std::string>> contexts;  // nullopt: local
  // Points into the capability document, which must outlive this value. resolve_capabilities uses
  // each capability only while its document is current in the loop.
  const OrderedJson* permissions;
};

Result<Capability> read_capability(const OrderedJson& document, std::span<const std::string> patterns) {
  if (!document.is_object()) return fail("capability document: expected a map");
  auto identifier = detail::read_text(document, "identifier", "capability");
  if (!identifier) return std::unexpected(identifier.error());
  const std::string what = "capability \"" + *identifier + "\"";
  Capability capability;
  capability.identifier = *identifier;
  auto windows = detail::read_optional_texts(document, "windows", what);
  if (!windows) return std::unexpected(windows.error());
  auto webviews = detail::read_optional_texts(document, "webviews", what);
  if (!webviews) return std::unexpected(webviews.error());
  // At least one window or web-view label is required, and an empty list counts the same as a
  // missing one.
  if (windows->empty() && webviews->empty()) return fail(what + ": names no window and no web view");
  capability.windows = *windows;
  capability.webviews = *webviews;
  if (auto local = document.find("local"); local != document.end()) {
    if (!local->is_boolean()) return fail(what + ".local: expected true or false");
    // local true puts the local context (nullopt) first, while false or an absent key adds none.
    if (local->get<bool>()) capability.contexts.emplace_back();
  }
  if (auto remote = document.find("remote"); remote != document.end()) {
    if (!remote->is_object()) return fail(what + ".remote: expected a map");
    auto urls = detail::read_optional_texts(*remote, "urls", what + ".remote");
    if (!urls) return std::unexpected(urls.error());
    // Remote URLs follow in written order after placeholder substitution, and each context later
    // yields one grant per command.
    for (const auto& url : *urls) {
      auto text = substitute(url, patterns, what + ".remote.urls");
      if (!text) return std::unexpected(text.error());
      capability.contexts.emplace_back(std::move(*text));
    }
  }
  if (capability.contexts.empty()) return fail(what + ": covers neither local pages nor remote URLs");
  auto permissions = document.find("permissions");
  if (permissions == document.end() || !permissions->is_array()) return fail(what + ".permissions: expected a list");
  capability.permissions = &*permissions;
  return capability;
}

class TableBuilder {
 public:
  TableBuilder(const ManifestMap& manifests, std::span<const std::string> patterns)
      : manifests_(manifests), patterns_(patterns) {}

  Result<void> add(const Capability& capability) {
    const std::string what = "capability \"" + capability.identifier + "\"";
    // Each entry is either a reference text or a map whose allow and deny lists give this entry a
    // command scope of its own.
    for (const auto& entry : *capability.permissions) {
      std::string reference_text;
      std::optional<uint64_t> scope_id;
      if (entry.is_string()) {
        reference_text = entry.get<std::string>();
      } else if (entry.is_object()) {
        auto identifier = detail::read_text(entry, "identifier", what + " permission");
        if (!identifier) return std::unexpected(identifier.error());
        reference_text = *identifier;
        // An absent list is stored as empty, so every command scope written out has both keys.
        Json scope = Json::object();
        for (const char* key : {"allow", "deny"}) {
          Json list = Json::array();
          if (auto it = entry.find(key); it != entry.end()) {
            if (!it->is_array()) return fail(what + " \"" + reference_text + "\"." + key + ": expected a list");
            auto values = substitute_value(*it, patterns_, what + " \"" + reference_text + "\"");
            if (!values) return std::unexpected(values.error());
            list = std::move(*values);
          }
          scope[key] = std::move(list);
        }
        // Scope numbers start at 1 and rise across all capabilities. They are stored under their
        // decimal text, which read_access_table parses back, so the first scoped entry becomes
        // "1".
        scope_id = next_scope_id_++;
        command_scopes_[std::to_string(*scope_id)] = std::move(scope);
      } else {
        return fail(what + ".permissions: expected texts or maps");
      }
      auto reference = split_reference(reference_text);
      if (!reference) return fail(what + ": " + reference.error().message);
      std::vector<Leaf> leaves;
      if (auto r = expand(manifests_, *reference, 0, leaves); !r) return fail(what + ": " + r.error().message);

      bool names_a_command = false;
      for (const Leaf& leaf : leaves) {
        // Commands are keyed "plugin:" + service + "|" + command, so manifest "core:window" with
        // command "show" gives "plugin:window|show".
        const std::string service = service_of_manifest(leaf.manifest_key);
        for (const auto& command : leaf.permission->allowed_commands) {
          add_group(allowed_["plugin:" + service + "|" + command], capability, scope_id);
          names_a_command = true;
        }
        for (const auto& command : leaf.permission->denied_commands) {
          add_group(denied_["plugin:" + service + "|" + command], capability, scope_id);
          names_a_command = true;
        }
        add_global_scope(service, leaf);
      }
      // A scope on an entry whose leaves allow or deny no command would reach no grant, so the
      // entry is rejected.
      if (scope_id && !names_a_command)
        return fail(what + ": the scope given with \"" + reference_text + "\" applies to no command");
    }
    return {};
  }

  Json document() const {
    Json out = Json::object();
    out["allowed"] = allowed_;
    out["denied"] = denied_;
    out["commandScopes"] = command_scopes_;
    Json globals = Json::object();
    for (const auto& [service, scope] : global_scopes_) globals[service] = scope;
    out["globalScopes"] = globals;
    return out;
  }

 private:
  void add_group(Json& grants, const Capability& capability, std::optional<uint64_t> scope_id) {
    // operator[] creates a null entry for a command seen for the first time. It becomes a list on
    // first use, and later groups append to that list.
    if (grants.is_null()) grants = Json::array();
    // Adds one grant per context in the capability's order, all with the same windows, web views
    // and scope number. remote is set only for remote contexts, so a grant without it reads back
    // as local.
    for (const auto& context : capability.contexts) {
      Json grant = Json::object();
      if (scope_id) grant["scope"] = *scope_id;
      grant["windows"] = capability.windows;
      grant["webviews"] = capability.webviews;
      if (context) grant["remote"] = *context;
      grants.push_back(std::move(grant));
    }
  }

  void add_global_scope(const std::string& service, const Leaf& leaf) {
    const auto& scope = leaf.permission->scope;
    if (!scope.allow && !scope.deny) return;
    // Each manifest:identifier pair feeds its service's global scope only once, however many
    // capabilities or sets reach it.
    if (!global_scope_sources_.insert(leaf.manifest_key + ":" + leaf.permission->identifier).second) return;
    Json& target = global_scopes_[service];
    // A new service gets both lists at once, so its global scope always has allow and deny even
    // when the permission gives only one.
    if (target.is_null()) target = {{"allow", Json::array()}, {"deny", Json::array()}};
    if (scope.allow)
      for (const auto& value : *scope.allow) target["allow"].push_back(value);
    if (scope.deny)
      for (const auto& value : *scope.deny) target["deny"].push_back(value);
  }

  const ManifestMap& manifests_;
  std::span<const std::string> patterns_;
  Json allowed_ = Json::object();
  Json denied_ = Json::object();
  Json command_scopes_ = Json::object();
  std::map<std::string, Json> global_scopes_;
  std::set<std::string> global_scope_sources_;
  uint64_t next_scope_id_ = 1;
};

}  // namespace

Result<Json> resolve_capabilities(const ManifestMap& manifests, const std::vector<OrderedJson>& capabilities,
                                  std::span<const std::string> remote_url_patterns) {
  TableBuilder builder(manifests, remote_url_patterns);
  // Capability identifiers must be unique, and a repeated one fails the whole resolution.
  std::set<std::string> seen;
  for (const auto& document : capabilities) {
    auto capability = read_capability(document, remote_url_patterns);
    if (!capability) return std::unexpected(capability.error());
    if (!seen.insert(capability->identifier).second) return fail("capability \"" + capability->identifier + "\" is given twice");
    if (auto r = builder.add(*capability); !r) return std::unexpected(r.error());
  }
  return builder.document();
}

}  // namespace weft::access
