#pragma once
// The scripts the event service evaluates in pages: registering and removing a listener in the
// page's listener table, and delivering one event to a list of listener ids.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "events/event_target.hpp"

namespace weft::events {

// The page's dispatch function and listener table, as window properties.
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";

// Defines the listener table and the event's map when absent, then the listener under its id:
// {target, handler: window['_<handler>']}.
std::string listen_script(std::string_view event, const EventTarget& target, uint32_t listener_id,
                          uint32_t handler_id);
// Deletes the listener under its id, when the table holds the event's map.
std::string unlisten_script(std::string_view event, uint32_t listener_id);
// Calls the dispatch function with {event, payload} and the ids. The name goes unescaped
// between single quotes: the name rule admits no quote or backslash.
std::string delivery_script(std::string_view event, std::string_view payload_json, std::span<const uint32_t> ids);

}  // namespace weft::events
