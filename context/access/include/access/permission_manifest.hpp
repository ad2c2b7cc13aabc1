#pragma once
// The permission vocabulary of the host services: named permissions (which commands each allows
// or denies, and for some a scope), named permission sets and a default set, one manifest per
// service or core module.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/scope_value.hpp"
#include "base/error.hpp"

namespace weft::access {

// The manifest key under which the program's own commands would have their permissions.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

struct PermissionScope {
  std::optional<std::vector<ScopeValue>> allow;
  std::optional<std::vector<ScopeValue>> deny;
  friend bool operator==(const PermissionScope&, const PermissionScope&) = default;
};

struct AccessPermission {
  std::string identifier;
  std::vector<std::string> allowed_commands;  // without the service prefix, as "show"
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  PermissionScope scope;
  std::optional<std::vector<uint8_t>> platforms;
  std::optional<uint64_t> version;  // non-zero when present
  friend bool operator==(const AccessPermission&, const AccessPermission&) = default;
};

struct AccessPermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // permission or set identifiers, in declared order
  friend bool operator==(const AccessPermissionSet&, const AccessPermissionSet&) = default;
};

struct PermissionManifest {
  std::optional<AccessPermissionSet> default_set;  // identifier "default"
  std::optional<ScopeValue> global_scope_schema;
  std::map<std::string, AccessPermission> permissions;
  std::map<std::string, AccessPermissionSet> permission_sets;
  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The service a manifest key belongs to: "core:window" -> "window", "fs" -> "fs".
std::string service_of_manifest(std::string_view key);

// Reads the permission documents of context/permissions/. Each names its manifest `key`, the
// service's `commands` (each command c gives "allow-" + c and "deny-" + c with "_" written "-"),
// written `permissions` (which replace a rule-made one of the same identifier), `sets` and the
// `default` set's members.
Result<ManifestMap> read_permission_documents(const std::vector<nlohmann::ordered_json>& documents);

// The manifests as one document and back, the form compiled into the program.
nlohmann::json write_manifests_document(const ManifestMap& manifests);
Result<ManifestMap> read_manifests_document(const nlohmann::json& document);

}  // namespace weft::access
