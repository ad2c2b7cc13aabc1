#pragma once
// The scripts every document of a web view runs before its own: bootstrap, command bridge,
// metadata and the initialization bundle (pattern, command router, core, event delivery), then
// the services' page-initialization scripts, the page service scripts and the web view's own.
// Assembled once per web view.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace weft::page_scripts {

// The values written into the scripts as literals.
struct PageScriptValues {
  std::string window_label;
  std::string webview_label;
  std::string invoke_key;
  std::string os_name = "linux";
  std::string protocol_scheme = "http";  // "https" for a web view with the https-scheme option
  std::string pattern = "brownfield";
  bool freeze_prototype = false;
};

// The shell's own scripts, in the order they run.
std::vector<std::string> shell_page_scripts(const PageScriptValues& values);

// A service's page-initialization script in its own function scope.
std::string wrap_service_script(std::string_view script);

// The page-initialization script of the path service: this platform's separator and delimiter.
std::string path_values_script(std::string_view separator = "/", std::string_view delimiter = ":");

// The page-initialization script of the window service: the drag regions.
std::string drag_region_script();

// The whole list for one web view of the application: the shell's scripts; the
// page-initialization scripts of the program's services and of the built-in ones, in
// registration order; the page service scripts that the context carries; last the web view's
// own initialization scripts.
std::vector<std::string> page_scripts_for_webview(const shell::App& app, const std::string& window_label,
                                                  const std::string& webview_label, bool use_https_scheme,
                                                  std::span<const std::string> webview_scripts = {});

}  // namespace weft::page_scripts
