/*
 * Checks the permission manifests built from the program's generated access data, and the reader
 * and writer that turn permission documents into manifests. Every manifest test goes through the
 * process-wide authority from real_authority(), so they all read one shared, already-built map
 * rather than parsing anything themselves. The PermissionDocuments tests instead parse small
 * inline JSON documents through read_permission_documents, then write the result out and read it
 * back. The counts pinned here describe the generated data, so they have to move whenever that
 * data gains or loses permissions.
 */
#include "access/permission_manifest.hpp"

#include <gtest/gtest.h>

#include "real_authority.hpp"

namespace weft::access {
namespace {

using testing::real_authority;
using OrderedJson = nlohmann::ordered_json;

// Returns a reference into the shared authority, so repeated calls never copy the manifest map.
const ManifestMap& manifests() { return real_authority().manifests(); }

// Pulls one string field out of each scope entry, in order. nlohmann's at() throws when the key is
// missing, and get<std::string>() throws when the value is not a string, so a malformed entry
// shows up as a test error.
std::vector<std::string> values_of(const std::vector<ScopeValue>& values, const char* key) {
  std::vector<std::string> out;
  for (const auto& value : values) out.push_back(value.at(key).get<std::string>());
  return out;
}

// The loop walks the map in its own iteration order, so the keys list checks both that the
// nineteen keys are present and that their order is sorted. The two totals add up the permissions
// and sets across all manifests.
TEST(PermissionManifests, NineteenManifestsInKeyOrderAndNoneOfTheProgramsOwn) {
  std::vector<std::string> keys;
  size_t permissions = 0, sets = 0;
  for (const auto& [key, manifest] : manifests()) {
    keys.push_back(key);
    permissions += manifest.permissions.size();
    sets += manifest.permission_sets.size();
    // No manifest in the generated data is expected to carry a global scope schema.
    EXPECT_FALSE(manifest.global_scope_schema) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"autostart", "core", "core:app", "core:event", "core:image", "core:menu",
                                            "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                            "dialog", "fs", "http", "opener", "os", "process", "store", "updater"}));
  EXPECT_EQ(permissions, 529u);
  EXPECT_EQ(sets, 151u);
  // The program adds no manifest of its own, checked both on the authority and under the
  // "__app-acl__" key in the map.
  EXPECT_FALSE(real_authority().has_app_manifest());
  EXPECT_FALSE(manifests().contains("__app-acl__"));
}

TEST(PermissionManifests, CountsAndDefaultSets) {
  struct Expected {
    const char* key;
    size_t permissions;
    std::vector<std::string> default_members;
  };
  // "core" owns no permissions of its own. Its default set names other manifests' default sets
  // with fully qualified identifiers such as "core:path:default". The larger defaults
  // (core:window, core:menu, core:tray, store) are checked only by size below the loop.
  const Expected table[] = {
      {"autostart", 6, {"allow-enable", "allow-disable", "allow-is-enabled"}},
      {"core", 0, {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
                   "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app", 22, {"allow-version", "allow-name", "allow-weft-version", "allow-identifier"}},
      {"core:event", 8, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", 10, {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:path", 16, {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                         "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", 2, {"allow-close"}},
      {"core:webview", 34, {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"dialog", 10, {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
      {"fs", 136, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
      {"http", 8, {"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body", "allow-fetch-send"}},
      {"opener", 7, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"os", 16, {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale", "allow-os-type", "allow-platform", "allow-version"}},
      {"process", 4, {"allow-exit", "allow-restart"}},
      {"updater", 8, {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };
  for (const auto& expected : table) {
    const PermissionManifest& manifest = manifests().at(expected.key);
    EXPECT_EQ(manifest.permissions.size(), expected.permissions) << expected.key;
    // ASSERT rather than EXPECT, because the next lines dereference default_set and would crash on
    // an empty optional.
    ASSERT_TRUE(manifest.default_set) << expected.key;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_EQ(manifest.default_set->members, expected.default_members) << expected.key;
  }
  EXPECT_EQ(manifests().at("core:window").default_set->members.size(), 26u);
  EXPECT_EQ(manifests().at("core:menu").default_set->members.size(), 22u);
  EXPECT_EQ(manifests().at("core:tray").default_set->members.size(), 11u);
  EXPECT_EQ(manifests().at("store").default_set->members.size(), 14u);
  EXPECT_EQ(manifests().at("core:menu").permissions.size(), 44u);
  EXPECT_EQ(manifests().at("core:tray").permissions.size(), 22u);
  EXPECT_EQ(manifests().at("store").permissions.size(), 28u);
}

// core:window has 74 allow entries, and each has its own distinct deny twin, so 74 + 74 = 148
// accounts for every permission. None of them has a description or a scope.
TEST(PermissionManifests, EveryCommandHasAnAllowAndADenyPermission) {
  const PermissionManifest& window = manifests().at("core:window");
  ASSERT_EQ(window.permissions.size(), 148u);
  size_t allows = 0;
  for (const auto& [id, permission] : window.permissions) {
    EXPECT_EQ(id, permission.identifier);
    EXPECT_FALSE(permission.description);
    EXPECT_FALSE(permission.scope.allow || permission.scope.deny) << id;
    if (id.starts_with("allow-")) {
      ++allows;
      ASSERT_EQ(permission.allowed_commands.size(), 1u) << id;
      EXPECT_TRUE(permission.denied_commands.empty()) << id;
      // The identifier is derived from the command by turning underscores into dashes. For
      // example, "emit_to" becomes "allow-emit-to", which the check on core:event below confirms.
      std::string command = permission.allowed_commands[0];
      for (char& c : command)
        if (c == '_') c = '-';
      EXPECT_EQ(id, "allow-" + command);
      // at() throws if the deny twin is missing, and gtest reports that as a failure. The twin
      // must deny exactly the command its allow partner allows.
      const auto& twin = window.permissions.at("deny-" + command);
      EXPECT_EQ(twin.denied_commands, permission.allowed_commands);
      EXPECT_TRUE(twin.allowed_commands.empty());
    }
  }
  EXPECT_EQ(allows, 74u);
  EXPECT_EQ(manifests().at("core:event").permissions.at("allow-emit-to").allowed_commands, std::vector<std::string>{"emit_to"});
  EXPECT_EQ(manifests().at("core:app").permissions.at("deny-weft-version").denied_commands, std::vector<std::string>{"weft_version"});
}

// These are written entries that break the one-command pattern. allow-write-file grants three
// commands while deny-write-file denies only write_file, and the read-text-file-lines pair is
// lopsided in the same way. "scope" and the two webview-data denials carry no commands at all.
TEST(PermissionManifests, TheWrittenExceptions) {
  const PermissionManifest& opener = manifests().at("opener");
  const AccessPermission& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.scope.allow);
  EXPECT_FALSE(urls.scope.deny);
  EXPECT_EQ(values_of(*urls.scope.allow, "url"), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));

  const PermissionManifest& fs = manifests().at("fs");
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").allowed_commands,
            (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(fs.permissions.at("allow-write-file").allowed_commands, (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.permissions.at("deny-write-file").denied_commands, std::vector<std::string>{"write_file"});
  EXPECT_EQ(fs.permissions.at("deny-read-text-file-lines").denied_commands, std::vector<std::string>{"read_text_file_lines"});
  EXPECT_EQ(fs.permissions.at("create-app-specific-dirs").allowed_commands, (std::vector<std::string>{"mkdir", "scope-app-index"}));
  EXPECT_EQ(fs.permissions.at("read-app-specific-dirs-recursive").allowed_commands.back(), "scope-app-recursive");
  EXPECT_EQ(fs.permissions.at("read-all").allowed_commands.size(), 14u);
  EXPECT_EQ(fs.permissions.at("read-meta").allowed_commands.back(), "size");
  const AccessPermission& scope = fs.permissions.at("scope");
  EXPECT_TRUE(scope.allowed_commands.empty() && scope.denied_commands.empty() && !scope.scope.allow && !scope.scope.deny);
  // The test checks only that these have no commands, no allow scope and no platform list; their
  // deny scope is not checked.
  for (const char* id : {"deny-webview-data-linux", "deny-webview-data-windows"}) {
    const AccessPermission& p = fs.permissions.at(id);
    EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty() && !p.scope.allow && !p.platforms) << id;
  }
  EXPECT_EQ(fs.permission_sets.at("deny-default").members,
            (std::vector<std::string>{"deny-webview-data-linux", "deny-webview-data-windows"}));

  // The scope permissions of the 25 base directories; "app" stands for the five app folders.
  size_t scope_permissions = 0;
  for (const auto& [id, permission] : fs.permissions)
    if (id.starts_with("scope-")) ++scope_permissions;
  EXPECT_EQ(scope_permissions, 75u);
  EXPECT_EQ(values_of(*fs.permissions.at("scope-appcache").scope.allow, "path"),
            (std::vector<std::string>{"$APPCACHE", "$APPCACHE/*"}));
  EXPECT_EQ(values_of(*fs.permissions.at("scope-home-index").scope.allow, "path"), std::vector<std::string>{"$HOME"});
  EXPECT_EQ(values_of(*fs.permissions.at("scope-resource-recursive").scope.allow, "path"),
            (std::vector<std::string>{"$RESOURCE", "$RESOURCE/**"}));
  EXPECT_EQ(values_of(*fs.permissions.at("scope-app-index").scope.allow, "path"),
            (std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(fs.permissions.at("scope-app").scope.allow->size(), 10u);
  EXPECT_EQ(values_of(*fs.permissions.at("scope-app-recursive").scope.allow, "path")[1], "$APPCONFIG/**");
  EXPECT_EQ(fs.permission_sets.at("allow-video-meta-recursive").members,
            (std::vector<std::string>{"read-meta", "scope-video-recursive"}));
  EXPECT_EQ(fs.permission_sets.at("allow-app-write").members, (std::vector<std::string>{"write-all", "scope-app"}));
}

// The document lists commands "read" and "write_file". The rules make allow-read, deny-read,
// allow-write-file and deny-write-file, which is 4 permissions. The written allow-write-file then
// replaces the rule-made one, widening it to two commands, while the rule-made deny twin still
// denies only write_file.
TEST(PermissionDocuments, WrittenEntriesReplaceRuleMadeOnes) {
  const std::vector<OrderedJson> documents = {OrderedJson::parse(R"({
    "key": "files", "commands": ["read", "write_file"],
    "permissions": [{"identifier": "allow-write-file", "commands": {"allow": ["write_file", "write"]}}],
    "sets": [{"identifier": "everything", "permissions": ["allow-read", "allow-write-file"]}],
    "default": ["everything"]})")};
  auto manifests = read_permission_documents(documents);
  ASSERT_TRUE(manifests) << manifests.error().message;
  const PermissionManifest& files = manifests->at("files");
  EXPECT_EQ(files.permissions.size(), 4u);
  EXPECT_EQ(files.permissions.at("allow-write-file").allowed_commands, (std::vector<std::string>{"write_file", "write"}));
  EXPECT_EQ(files.permissions.at("deny-write-file").denied_commands, std::vector<std::string>{"write_file"});
  EXPECT_EQ(files.default_set->members, std::vector<std::string>{"everything"});
  EXPECT_EQ(service_of_manifest("core:window"), "window");
  EXPECT_EQ(service_of_manifest("fs"), "fs");

  // Writing the manifests out and reading them back must give a map equal to the original.
  auto round_trip = read_manifests_document(write_manifests_document(*manifests));
  ASSERT_TRUE(round_trip);
  EXPECT_EQ(*round_trip, *manifests);
}

TEST(PermissionDocuments, RefusesFaultyDocuments) {
  const char* faulty[] = {
      R"([{"commands": ["a"]}])",                                            // no key
      R"([{"key": "x", "commands": "a"}])",                                  // commands not a list
      R"([{"key": "x", "commands": ["a", "a"]}])",                           // a command twice
      R"([{"key": "x"}, {"key": "x"}])",                                     // a key twice
      R"([{"key": "x", "sets": [{"identifier": "s", "permissions": ["nope"]}]}])",  // unknown member
      R"([{"key": "x", "default": ["allow-nope"]}])",                        // unknown default member
      R"([{"key": "x", "permissions": [{"commands": {"allow": ["a"]}}]}])",  // no identifier
      R"([{"key": "x", "permissions": [{"identifier": "p", "version": 0}]}])",
      R"([{"key": "x", "permissions": [{"identifier": "p", "scope": {"allow": {"path": "/"}}}]}])",
  };
  // Each text is a JSON array, and each of its elements becomes a separate document. This is how
  // the "key twice" case spreads one key over two documents. Every listed case must make the
  // reader return an error.
  for (const char* text : faulty) {
    std::vector<OrderedJson> documents;
    for (const auto& document : OrderedJson::parse(text)) documents.push_back(document);
    EXPECT_FALSE(read_permission_documents(documents)) << text;
  }
}

}  // namespace
}  // namespace weft::access
