/*
 * Assembles the scripts injected into each web view by filling placeholders in embedded sources.
 * shell_page_scripts yields four scripts: bootstrap, command bridge, metadata and one bundle.
 * page_scripts_for_webview derives their values from the app's security config and labels, then
 * appends service, page-service and web-view scripts in that order.
 */
#include "page_scripts/page_scripts.hpp"

#include <utility>

#include "script_sources.hpp"
#include "shell/command_invocation.hpp"

namespace weft::page_scripts {

namespace {

using Fill = std::pair<std::string_view, std::string>;

// The script with each __TEMPLATE_<name>__ replaced by its value.
std::string filled(std::string_view source, const std::vector<Fill>& fills) {
  std::string out(source);
  for (const auto& [name, value] : fills) {
    const std::string placeholder = "__TEMPLATE_" + std::string(name) + "__";
    // Searching resumes after the inserted value, so a value that itself contains the placeholder
    // is not expanded again. Every occurrence is replaced, and a name without a placeholder leaves
    // the source as it is.
    for (size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
      out.replace(at, placeholder.size(), value);
  }
  return out;
}

// JSON encoding yields a quoted, escaped string literal, so a label such as a'b is inserted as one
// JavaScript string, "a'b".
std::string js_string(std::string_view text) { return shell::to_json_text(nlohmann::json(text)); }

}  // namespace

std::vector<std::string> shell_page_scripts(const PageScriptValues& values) {
  std::vector<std::string> scripts;
  scripts.emplace_back(sources::bootstrap);
  scripts.push_back(filled(sources::command_bridge, {{"invoke_key", js_string(values.invoke_key)}}));
  scripts.push_back(filled(sources::metadata, {{"window_label", js_string(values.window_label)},
                                               {"webview_label", js_string(values.webview_label)}}));

  // The bundle's sources share one function scope, so their top-level declarations see each other
  // without becoming page globals. The prototype freeze, when enabled, runs before all of them.
  std::string bundle = "(function () {\n";
  if (values.freeze_prototype) bundle += sources::freeze_prototype;
  // This placeholder receives a whole JSON object, such as {"pattern":"brownfield"}, not a bare
  // string.
  bundle += filled(sources::pattern, {{"pattern", shell::to_json_text(nlohmann::json{{"pattern", values.pattern}})}});
  bundle += sources::command_router;
  bundle += filled(sources::core, {{"os_name", js_string(values.os_name)},
                                   {"protocol_scheme", js_string(values.protocol_scheme)}});
  bundle += sources::event_init;
  bundle += "})();\n";
  scripts.push_back(std::move(bundle));
  return scripts;
}

std::string path_values_script(std::string_view separator, std::string_view delimiter) {
  return filled(sources::path_values, {{"sep", js_string(separator)}, {"delimiter", js_string(delimiter)}});
}

std::string drag_region_script() { return std::string(sources::drag_region); }

std::string wrap_service_script(std::string_view script) { return "(function () { " + std::string(script) + " })();"; }

std::vector<std::string> page_scripts_for_webview(const shell::App& app, const std::string& window_label,
                                                  const std::string& webview_label, bool use_https_scheme,
                                                  std::span<const std::string> webview_scripts) {
  const auto& security = app.context().config.app.security;
  PageScriptValues values;
  values.window_label = window_label;
  values.webview_label = webview_label;
  values.invoke_key = app.invoke_key();
  values.protocol_scheme = use_https_scheme ? "https" : "http";
  // Any kind other than Brownfield is written as isolation.
  values.pattern = security.pattern.kind == weft::context::PagePattern::Kind::Brownfield ? "brownfield" : "isolation";
  values.freeze_prototype = security.freeze_prototype;

  std::vector<std::string> scripts = shell_page_scripts(values);
  // Program services come before built-in ones, each script gets its own function scope, and a
  // service returning nullopt adds nothing.
  for (const auto* services : {&app.program_services(), &app.builtin_services()})
    for (const auto& service : *services)
      if (auto script = service->page_init_script()) scripts.push_back(wrap_service_script(*script));
  for (const auto script : app.context().service_scripts) scripts.emplace_back(script);
  scripts.insert(scripts.end(), webview_scripts.begin(), webview_scripts.end());
  return scripts;
}

}  // namespace weft::page_scripts
