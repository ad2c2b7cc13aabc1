#pragma once
// The page scripts' sources, embedded from host/page_scripts/scripts at build time. Values the
// assembly fills in appear as __TEMPLATE_<name>__.

#include <string_view>

namespace weft::page_scripts::sources {

extern const std::string_view bootstrap;
extern const std::string_view command_bridge;
extern const std::string_view metadata;
extern const std::string_view freeze_prototype;
extern const std::string_view pattern;
extern const std::string_view command_router;
extern const std::string_view core;
extern const std::string_view event_init;
extern const std::string_view drag_region;
extern const std::string_view path_values;

}  // namespace weft::page_scripts::sources
