/*
 * Builds the scripts that keep each page's listener table in step with the host. listen_script
 * registers a handler under an event name and listener id, and unlisten_script deletes that entry.
 * delivery_script passes an event and the chosen listener ids to the page's listener function. The
 * table scripts insert event names as JSON-quoted strings.
 */
#include "events/event_scripts.hpp"

#include "shell/command_invocation.hpp"

namespace weft::events {

namespace {
std::string js_string(std::string_view text) { return shell::to_json_text(nlohmann::json(text)); }
}  // namespace

std::string listen_script(std::string_view event, const EventTarget& target, uint32_t listener_id,
                          uint32_t handler_id) {
  const std::string table = "window['" + std::string(kListenersObject) + "']";
  const std::string name = js_string(event);
  std::string script = "(function () {\n";
  // defineProperty without flags makes the table and each per-event object non-writable,
  // non-enumerable and non-configurable; Object.create(null) gives them no inherited keys.
  script += "  if (" + table + " === undefined) Object.defineProperty(window, '" + std::string(kListenersObject) +
            "', { value: Object.create(null) });\n";
  script += "  if (" + table + "[" + name + "] === undefined) Object.defineProperty(" + table + ", " + name +
            ", { value: Object.create(null) });\n";
  // Only the entry is made configurable, which lets unlisten_script's delete remove it.
  script += "  Object.defineProperty(" + table + "[" + name + "], " + std::to_string(listener_id) +
            ", { value: { target: " + shell::to_json_text(event_target_json(target)) + ", handler: window['_" +
            std::to_string(handler_id) + "'] }, configurable: true });\n";
  script += "})()";
  return script;
}

std::string unlisten_script(std::string_view event, uint32_t listener_id) {
  const std::string table = "window['" + std::string(kListenersObject) + "']";
  const std::string name = js_string(event);
  // When the table or the event's object is missing, the script does nothing.
  return "(function () { const listeners = " + table + " && " + table + "[" + name + "]; if (listeners) delete listeners[" +
         std::to_string(listener_id) + "]; })()";
}

std::string delivery_script(std::string_view event, std::string_view payload_json, std::span<const uint32_t> ids) {
  std::string list = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ",";
    list += std::to_string(ids[i]);
  }
  list += "]";
  std::string script = "(function () { const fn = window['";
  script += kListenersFunction;
  script += "']; fn && fn({event: '";
  script += event;
  script += "', payload: ";
  script += payload_json;
  script += "}, " + list + ") })()";
  return script;
}

}  // namespace weft::events
