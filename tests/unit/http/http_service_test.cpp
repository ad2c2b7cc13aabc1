// Where the HTTP client keeps its cookie file: the application cache folder of the base-directory
// table, which reads the environment as every other folder does.

#include "http/http_service.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace weft::http {
namespace {

TEST(HttpService, TheCookieFolderIsTheApplicationCacheFolderOfTheTable) {
  const char* saved_cache = std::getenv("XDG_CACHE_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string cache = saved_cache ? saved_cache : "", home = saved_home ? saved_home : "";

  setenv("HOME", "/home/u", 1);
  setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
  EXPECT_EQ(*application_cache_folder("com.corvandel.app"), "/xdg/cache/com.corvandel.app");
  // A relative value is no folder: the default below the home folder stands.
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  EXPECT_EQ(*application_cache_folder("com.corvandel.app"), "/home/u/.cache/com.corvandel.app");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(*application_cache_folder("com.corvandel.app"), "/home/u/.cache/com.corvandel.app");

  if (saved_cache) setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  if (saved_home) setenv("HOME", home.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
}  // namespace weft::http
