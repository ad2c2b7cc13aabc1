#pragma once
// The JSON forms of the window commands' results: sizes and positions in physical pixels, and
// the monitor record {name, size, position, scaleFactor} in that order.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/geometry.hpp"
#include "platform/monitor.hpp"
#include "platform/window.hpp"

namespace weft::window {

inline nlohmann::ordered_json size_json(platform::PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

inline nlohmann::ordered_json position_json(platform::PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

inline nlohmann::ordered_json monitor_json(const platform::MonitorInfo& monitor) {
  nlohmann::ordered_json record;
  record["name"] = monitor.name;
  record["size"] = size_json({static_cast<uint32_t>(monitor.bounds.width), static_cast<uint32_t>(monitor.bounds.height)});
  record["position"] = position_json({monitor.bounds.x, monitor.bounds.y});
  record["scaleFactor"] = monitor.scale_factor;
  return record;
}

inline nlohmann::ordered_json optional_monitor_json(const std::optional<platform::MonitorInfo>& monitor) {
  return monitor ? monitor_json(*monitor) : nlohmann::ordered_json(nullptr);
}

inline std::string_view theme_text(platform::Theme theme) { return theme == platform::Theme::Dark ? "dark" : "light"; }

}  // namespace weft::window
