/*
 * Builds permission manifests from JSON documents, and writes and reads them in a second JSON form
 * that maps each manifest key to its default set, global scope schema, permissions and sets.
 * read_permission_documents turns each document's command list into generated allow and deny
 * permissions. It then lays the written permissions over those, adds the named sets and the
 * default set, and checks that every local set member exists. read_manifests_document parses the
 * second form with the same read_permission and read_set helpers but skips the member check.
 * Faults come back as an Error naming the manifest and member instead of a thrown exception.
 */
#include "access/permission_manifest.hpp"

#include <set>

#include "json_reading.hpp"

namespace weft::access {
namespace {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;
using detail::read_optional_texts;
using detail::read_text;
using detail::read_texts;

// Turns a command name into the form used in generated identifiers, e.g. "read_file" becomes
// "read-file"; every other character stays as it is.
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// Gives an empty optional when the key is absent and an engaged, possibly empty, list when
// present, so an absent list and an empty one stay distinct. Each item is dumped and reparsed,
// which turns a value of whatever JSON type J is into a ScopeValue with key-ordered maps.
template <class J>
Result<std::optional<std::vector<ScopeValue>>> read_scope_list(const J& scope, const char* key, const std::string& what) {
  auto it = scope.find(key);
  if (it == scope.end()) return std::optional<std::vector<ScopeValue>>{};
  if (!it->is_array()) return fail(what + ".scope." + key + ": expected a list");
  std::vector<ScopeValue> values;
  for (const auto& value : *it) values.push_back(ScopeValue::parse(value.dump()));
  return std::optional<std::vector<ScopeValue>>(std::move(values));
}

// One permission as a document writes it: identifier, commands {allow, deny}, scope {allow,
// deny}, description, platforms, version.
template <class J>
Result<AccessPermission> read_permission(const J& entry, const std::string& what) {
  if (!entry.is_object()) return fail(what + ": expected a map");
  AccessPermission permission;
  auto identifier = read_text(entry, "identifier", what);
  if (!identifier) return std::unexpected(identifier.error());
  permission.identifier = *identifier;
  // Later messages name the permission, e.g. manifest "fs" permission `read`.commands: expected a
  // map.
  const std::string where = what + " `" + permission.identifier + "`";
  // A missing commands map leaves both command lists empty, and inside it a missing allow or deny
  // list also reads as empty.
  if (auto commands = entry.find("commands"); commands != entry.end()) {
    if (!commands->is_object()) return fail(where + ".commands: expected a map");
    auto allow = read_optional_texts(*commands, "allow", where + ".commands");
    if (!allow) return std::unexpected(allow.error());
    auto deny = read_optional_texts(*commands, "deny", where + ".commands");
    if (!deny) return std::unexpected(deny.error());
    permission.allowed_commands = std::move(*allow);
    permission.denied_commands = std::move(*deny);
  }
  // When the scope map gives only one side, the other stays an empty optional rather than an empty
  // list.
  if (auto scope = entry.find("scope"); scope != entry.end()) {
    if (!scope->is_object()) return fail(where + ".scope: expected a map");
    auto allow = read_scope_list(*scope, "allow", where);
    if (!allow) return std::unexpected(allow.error());
    auto deny = read_scope_list(*scope, "deny", where);
    if (!deny) return std::unexpected(deny.error());
    permission.scope = {std::move(*allow), std::move(*deny)};
  }
  if (auto description = entry.find("description"); description != entry.end()) {
    if (!description->is_string()) return fail(where + ".description: expected a text");
    permission.description = description->template get<std::string>();
  }
  if (auto platforms = entry.find("platforms"); platforms != entry.end()) {
    if (!platforms->is_array()) return fail(where + ".platforms: expected a list of codes");
    std::vector<uint8_t> codes;
    for (const auto& code : *platforms) {
      // A code must be an unsigned integer no larger than 255 to fit uint8_t; a negative or
      // fractional number fails is_number_unsigned, and 256 fails the range check.
      if (!code.is_number_unsigned() || code.template get<uint64_t>() > 255) return fail(where + ".platforms: expected a list of codes");
      codes.push_back(static_cast<uint8_t>(code.template get<uint64_t>()));
    }
    permission.platforms = std::move(codes);
  }
  if (auto version = entry.find("version"); version != entry.end()) {
    // Zero is refused, so a stored version is at least 1; an absent version leaves the field
    // unset.
    if (!version->is_number_unsigned() || version->template get<uint64_t>() == 0)
      return fail(where + ".version: expected a number above zero");
    permission.version = version->template get<uint64_t>();
  }
  return permission;
}

template <class J>
Result<AccessPermissionSet> read_set(const J& entry, const std::string& what) {
  if (!entry.is_object()) return fail(what + ": expected a map");
  AccessPermissionSet set;
  auto identifier = read_text(entry, "identifier", what);
  if (!identifier) return std::unexpected(identifier.error());
  set.identifier = *identifier;
  if (auto description = entry.find("description"); description != entry.end()) {
    if (!description->is_string()) return fail(what + " `" + set.identifier + "`.description: expected a text");
    set.description = description->template get<std::string>();
  }
  // A missing permissions key reads as an empty list, so a set with no members is accepted; a
  // present value must be a list of texts.
  auto members = read_texts(entry.contains("permissions") ? entry["permissions"] : J::array(),
                            what + " `" + set.identifier + "`.permissions");
  if (!members) return std::unexpected(members.error());
  set.members = std::move(*members);
  return set;
}

// Each member of the default set and of each named set must name a permission or set of this
// manifest, except a member with a colon, which is left unchecked. The first unknown member is
// reported, and the default set is checked first.
Result<void> check_local_members(const std::string& key, const PermissionManifest& manifest) {
  auto check = [&](const AccessPermissionSet& set) -> Result<void> {
    for (const auto& member : set.members) {
      if (member.find(':') != std::string::npos) continue;  // names another manifest's permission
      if (!manifest.permissions.contains(member) && !manifest.permission_sets.contains(member))
        return fail("manifest \"" + key + "\": set \"" + set.identifier + "\" names the unknown permission \"" + member + "\"");
    }
    return {};
  };
  if (manifest.default_set)
    if (auto r = check(*manifest.default_set); !r) return r;
  for (const auto& [id, set] : manifest.permission_sets)
    if (auto r = check(set); !r) return r;
  return {};
}

Json scope_list_json(const std::vector<ScopeValue>& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(value);
  return list;
}

// The commands map is always written, with empty lists when none are set. The scope map appears
// only when at least one side is present, and an engaged empty list is written as [], which
// read_scope_list reads back as engaged, so all three states survive a round trip.
Json permission_json(const AccessPermission& permission) {
  Json out;
  out["identifier"] = permission.identifier;
  out["commands"] = {{"allow", permission.allowed_commands}, {"deny", permission.denied_commands}};
  if (permission.scope.allow || permission.scope.deny) {
    Json scope = Json::object();
    if (permission.scope.allow) scope["allow"] = scope_list_json(*permission.scope.allow);
    if (permission.scope.deny) scope["deny"] = scope_list_json(*permission.scope.deny);
    out["scope"] = scope;
  }
  if (permission.description) out["description"] = *permission.description;
  if (permission.platforms) out["platforms"] = *permission.platforms;
  if (permission.version) out["version"] = *permission.version;
  return out;
}

// The description is always written, even when empty, so read_set finds a text there when the set
// is read back.
Json set_json(const AccessPermissionSet& set) {
  return {{"identifier", set.identifier}, {"description", set.description}, {"permissions", set.members}};
}

}  // namespace

// Strips a leading "core:" from a manifest key, e.g. "core:window" gives "window"; any other key
// comes back unchanged.
std::string service_of_manifest(std::string_view key) {
  constexpr std::string_view kCore = "core:";
  if (key.starts_with(kCore)) return std::string(key.substr(kCore.size()));
  return std::string(key);
}

// Documents are read in order, and the first fault stops the whole read with no manifests
// returned. A key already seen in an earlier document is refused, not merged.
Result<ManifestMap> read_permission_documents(const std::vector<OrderedJson>& documents) {
  ManifestMap manifests;
  for (const auto& document : documents) {
    if (!document.is_object()) return fail("permission document: expected a map");
    auto key = read_text(document, "key", "permission document");
    if (!key) return std::unexpected(key.error());
    const std::string what = "manifest \"" + *key + "\"";
    if (manifests.contains(*key)) return fail(what + " is given twice");
    PermissionManifest manifest;

    auto commands = read_optional_texts(document, "commands", what);
    if (!commands) return std::unexpected(commands.error());
    // Each command yields a pair, e.g. "read_file" gives allow-read-file allowing it and
    // deny-read-file denying it. Only the allow identifier is tested for repeats, which also
    // catches two spellings that dash to one name, such as "read_file" and "read-file".
    for (const auto& command : *commands) {
      AccessPermission allow{.identifier = "allow-" + dashed(command), .allowed_commands = {command}};
      AccessPermission deny{.identifier = "deny-" + dashed(command), .denied_commands = {command}};
      if (manifest.permissions.contains(allow.identifier)) return fail(what + ": command \"" + command + "\" is listed twice");
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    if (auto written = document.find("permissions"); written != document.end()) {
      if (!written->is_array()) return fail(what + ".permissions: expected a list");
      for (const auto& entry : *written) {
        auto permission = read_permission(entry, what + " permission");
        if (!permission) return std::unexpected(permission.error());
        // insert_or_assign lets a written permission replace a generated one with the same
        // identifier, and a later written entry replace an earlier one.
        manifest.permissions.insert_or_assign(permission->identifier, std::move(*permission));
      }
    }
    if (auto sets = document.find("sets"); sets != document.end()) {
      if (!sets->is_array()) return fail(what + ".sets: expected a list");
      for (const auto& entry : *sets) {
        auto set = read_set(entry, what + " set");
        if (!set) return std::unexpected(set.error());
        // Set identifiers share one namespace with this manifest's generated and written
        // permissions, so a set may not reuse a permission's name or repeat another set's.
        if (manifest.permission_sets.contains(set->identifier) || manifest.permissions.contains(set->identifier))
          return fail(what + ": \"" + set->identifier + "\" is defined twice");
        manifest.permission_sets.emplace(set->identifier, std::move(*set));
      }
    }
    if (auto members = document.find("default"); members != document.end()) {
      auto list = read_texts(*members, what + ".default");
      if (!list) return std::unexpected(list.error());
      // The document gives only a member list here, so the set is built directly with the name
      // "default" and an empty description.
      manifest.default_set = AccessPermissionSet{"default", "", std::move(*list)};
    }
    // The check runs only once every permission and set is in place, so a set may name a set
    // defined after it in the document.
    if (auto r = check_local_members(*key, manifest); !r) return std::unexpected(r.error());
    manifests.emplace(*key, std::move(manifest));
  }
  return manifests;
}

// Json keeps its maps ordered by key, so manifests, permissions and sets come out sorted whatever
// order ManifestMap yields them in.
Json write_manifests_document(const ManifestMap& manifests) {
  Json document = Json::object();
  for (const auto& [key, manifest] : manifests) {
    Json out = Json::object();
    if (manifest.default_set) out["default"] = set_json(*manifest.default_set);
    if (manifest.global_scope_schema) out["globalScopeSchema"] = *manifest.global_scope_schema;
    Json permissions = Json::object();
    for (const auto& [id, permission] : manifest.permissions) permissions[id] = permission_json(permission);
    out["permissions"] = std::move(permissions);
    Json sets = Json::object();
    for (const auto& [id, set] : manifest.permission_sets) sets[id] = set_json(set);
    out["sets"] = std::move(sets);
    document[key] = std::move(out);
  }
  return document;
}

// Reads the form write_manifests_document makes. A missing or non-map permissions or sets entry is
// skipped rather than refused. Each permission and set is stored under its map key, not under the
// identifier read from inside it, and no member check is made.
Result<ManifestMap> read_manifests_document(const Json& document) {
  if (!document.is_object()) return fail("manifests: expected a map");
  ManifestMap manifests;
  for (const auto& [key, entry] : document.items()) {
    const std::string what = "manifest \"" + key + "\"";
    if (!entry.is_object()) return fail(what + ": expected a map");
    PermissionManifest manifest;
    if (auto it = entry.find("default"); it != entry.end()) {
      auto set = read_set(*it, what + " default set");
      if (!set) return std::unexpected(set.error());
      manifest.default_set = std::move(*set);
    }
    if (auto it = entry.find("globalScopeSchema"); it != entry.end()) manifest.global_scope_schema = *it;
    if (auto it = entry.find("permissions"); it != entry.end() && it->is_object()) {
      for (const auto& [id, value] : it->items()) {
        auto permission = read_permission(value, what + " permission");
        if (!permission) return std::unexpected(permission.error());
        manifest.permissions.emplace(id, std::move(*permission));
      }
    }
    if (auto it = entry.find("sets"); it != entry.end() && it->is_object()) {
      for (const auto& [id, value] : it->items()) {
        auto set = read_set(value, what + " set");
        if (!set) return std::unexpected(set.error());
        manifest.permission_sets.emplace(id, std::move(*set));
      }
    }
    manifests.emplace(key, std::move(manifest));
  }
  return manifests;
}

}  // namespace weft::access
