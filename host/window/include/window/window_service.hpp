#pragma once
// The window service: the 73 window commands, and the web-view service with its 16.

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "page_scripts/page_scripts.hpp"
#include "shell/service.hpp"

namespace weft::window {

// Command names are found by their length first, then by their text.
template <class Row>
const Row* find_command_row(std::span<const Row> sorted_rows, std::string_view name) {
  auto it = std::lower_bound(sorted_rows.begin(), sorted_rows.end(), name, [](const Row& row, std::string_view n) {
    return row.name.size() != n.size() ? row.name.size() < n.size() : row.name < n;
  });
  return it != sorted_rows.end() && it->name == name ? &*it : nullptr;
}

// The names of a command table, in its order.
template <class Row>
std::vector<std::string_view> command_row_names(std::span<const Row> rows) {
  std::vector<std::string_view> names;
  for (const auto& row : rows) names.push_back(row.name);
  return names;
}

class WindowService final : public shell::Service {
 public:
  std::string_view name() const override { return "window"; }
  // Every page's drag regions.
  std::optional<std::string> page_init_script() const override { return page_scripts::drag_region_script(); }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
  // The names of the service's commands (for tests).
  static std::vector<std::string_view> command_names();
};

class WebviewService final : public shell::Service {
 public:
  std::string_view name() const override { return "webview"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
  static std::vector<std::string_view> command_names();
};

}  // namespace weft::window
