#include "fs_dialog/fs_path_scope.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fs_dialog/base_directories.hpp"

namespace weft::fs_dialog {
namespace {

namespace fs = std::filesystem;

TEST(FsPathScope, ExactFileAndFolderPatternsEscapeGlobCharacters) {
  FsPathScope scope;
  scope.allow_file("/data/notes [draft]*.txt");
  EXPECT_TRUE(scope.is_allowed("/data/notes [draft]*.txt"));
  EXPECT_FALSE(scope.is_allowed("/data/notes d*.txt"));
  EXPECT_FALSE(scope.is_allowed("/data/notes [draft]x.txt"));

  scope.allow_folder("/data/pick?", false);
  EXPECT_TRUE(scope.is_allowed("/data/pick?"));
  EXPECT_TRUE(scope.is_allowed("/data/pick?/a.txt"));
  EXPECT_FALSE(scope.is_allowed("/data/pick?/sub/a.txt"));
  EXPECT_FALSE(scope.is_allowed("/data/pickX/a.txt"));

  scope.allow_folder("/data/tree", true);
  EXPECT_TRUE(scope.is_allowed("/data/tree/sub/deeper/a.txt"));
}

TEST(FsPathScope, PathGlobRulesCaseAndSeparators) {
  FsPathScope scope;
  ASSERT_TRUE(scope.allow("/home/u/*.txt"));
  EXPECT_TRUE(scope.is_allowed("/home/u/a.txt"));
  EXPECT_TRUE(scope.is_allowed("/home/u/.hidden.txt"));  // a wildcard matches a leading dot
  EXPECT_FALSE(scope.is_allowed("/home/u/sub/a.txt"));    // "*" stays within one folder
  EXPECT_FALSE(scope.is_allowed("/home/U/a.txt"));        // letter case counts
  EXPECT_FALSE(scope.allow("/home/***"));                 // not a valid pattern
}

TEST(FsPathScope, ExpandsVariablesAndDropsParentComponents) {
  auto resource = base_directory_folder(kResourceDirectory, "id");
  ASSERT_TRUE(resource);
  EXPECT_EQ(expand_scope_path("$RESOURCE/**", "id"), resource->string() + "/**");
  EXPECT_EQ(expand_scope_path("$RESOURCE", "id"), resource->string());
  auto app_data = base_directory_folder(14, "com.example.id");
  ASSERT_TRUE(app_data);
  EXPECT_EQ(app_data->filename(), "com.example.id");
  EXPECT_EQ(expand_scope_path("$APPDATA/../x/*", "com.example.id"), app_data->string() + "/x/*");
  EXPECT_EQ(expand_scope_path("/plain/../path", "id"), "/plain/path");
  EXPECT_EQ(expand_scope_path("$NOSUCHFOLDER/*", "id"), std::nullopt);
}

// A base folder whose name holds glob characters (the program installed under "glob[x]" or
// "star*dir") names that folder only, never its siblings.
TEST(FsPathScope, GlobCharactersInABaseFolderAreText) {
  const char* kept = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved = kept ? std::optional<std::string>(kept) : std::nullopt;
  for (const std::string folder : {"/srv/glob[x]", "/srv/star*dir", "/srv/what?"}) {
    SCOPED_TRACE(folder);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    auto expanded = expand_scope_path("$APPDATA/**", "id");
    ASSERT_TRUE(expanded);
    FsPathScope scope;
    ASSERT_TRUE(scope.allow(*expanded));
    EXPECT_TRUE(scope.is_allowed(folder + "/id/notes.txt"));
    for (const std::string sibling : {"/srv/globx", "/srv/star-other-dir", "/srv/whatx"})
      EXPECT_FALSE(scope.is_allowed(sibling + "/id/notes.txt")) << sibling;
  }
  if (saved) ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST(FsPathScope, ChecksLinkTargetsAndCanonicalForms) {
  const fs::path root = fs::canonical(fs::temp_directory_path()) / ("keyloft-scope-" + std::to_string(::getpid()));
  fs::create_directories(root / "inside");
  fs::create_directories(root / "outside");
  { std::FILE* f = std::fopen((root / "outside" / "target.txt").c_str(), "w"); std::fclose(f); }
  { std::FILE* f = std::fopen((root / "inside" / "file.txt").c_str(), "w"); std::fclose(f); }
  fs::create_symlink(root / "outside" / "target.txt", root / "inside" / "link.txt");
  fs::create_symlink("../outside/target.txt", root / "inside" / "relative-link.txt");
  fs::create_symlink(root / "outside", root / "inside" / "linked-folder");
  fs::create_symlink("../inside/file.txt", root / "outside" / "link-inside.txt");
  fs::create_symlink(root / "inside", root / "outside" / "inside-folder");

  FsPathScope service_scope;
  FsPathScope call_scope;
  ASSERT_TRUE(call_scope.allow((root / "inside").string() + "/**"));
  const auto admits = [&](const fs::path& path, FinalLink final_link = FinalLink::Follow) {
    return check_path(service_scope, call_scope, path, final_link).has_value();
  };
  // A link inside the scope that points outside it is refused, whether the command acts on what
  // it leads to or on the link itself; the canonical form of a path with "." components is what
  // the patterns see; a missing path is judged as given.
  for (const auto final_link : {FinalLink::Follow, FinalLink::Keep}) {
    EXPECT_FALSE(admits(root / "inside" / "link.txt", final_link));
    EXPECT_FALSE(admits(root / "inside" / "relative-link.txt", final_link));
    // A file not yet made, in a linked folder that leads outside.
    EXPECT_FALSE(admits(root / "inside" / "linked-folder" / "new.txt", final_link));
    EXPECT_FALSE(admits(root / "inside" / "linked-folder" / "missing" / "new.txt", final_link));
    EXPECT_TRUE(admits(root / "inside" / "." / "new.txt", final_link));
    EXPECT_TRUE(admits(root / "inside" / "missing.txt", final_link));
    EXPECT_TRUE(admits(root / "inside" / "missing" / "deeper.txt", final_link));
    // A folder outside that links into the scope leads inside.
    EXPECT_TRUE(admits(root / "outside" / "inside-folder" / "file.txt", final_link));
  }
  // A link outside that leads inside: its target may be read, but the link itself (to remove or
  // move it) lies outside.
  EXPECT_TRUE(admits(root / "outside" / "link-inside.txt", FinalLink::Follow));
  EXPECT_FALSE(admits(root / "outside" / "link-inside.txt", FinalLink::Keep));

  auto refused = check_path(service_scope, call_scope, root / "outside" / "target.txt", FinalLink::Follow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "forbidden path: " + (root / "outside" / "target.txt").string());
  // The place the check holds is the folder judged, with the entry's name.
  auto held = check_path(service_scope, call_scope, root / "outside" / "inside-folder" / "file.txt", FinalLink::Follow);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->place.path(), (root / "inside" / "file.txt").string());
  EXPECT_EQ(held->place.name(), "file.txt");

  // The service's own scope admits what the call's does not; a deny of the call wins over both.
  service_scope.allow_file(root / "outside" / "target.txt");
  EXPECT_TRUE(admits(root / "outside" / "target.txt"));
  ASSERT_TRUE(call_scope.deny((root / "outside").string() + "/*"));
  EXPECT_FALSE(admits(root / "outside" / "target.txt"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace weft::fs_dialog
