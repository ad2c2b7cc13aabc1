/*
 * Converts event targets to and from their JSON form, an object tagged by `kind` that also carries
 * `label` for the four labelled kinds, and decides whether one emission reaches a subscription.
 * One table pairs each kind with its JSON name and whether it has a label. The reader, the writer
 * and the kind lookup all walk that table.
 */
#include "events/event_target.hpp"

#include "bridge/arguments.hpp"

namespace weft::events {

namespace {

struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
  bool has_label;
};

constexpr KindName kKinds[] = {
    {EventTarget::Kind::Any, "Any", false},
    {EventTarget::Kind::AnyLabel, "AnyLabel", true},
    {EventTarget::Kind::App, "App", false},
    {EventTarget::Kind::Window, "Window", true},
    {EventTarget::Kind::Webview, "Webview", true},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow", true},
};

const KindName& kind_entry(EventTarget::Kind kind) {
  for (const auto& entry : kKinds)
    if (entry.kind == kind) return entry;
  // A kind not in the table falls back to the first entry, so it is written as "Any" with no
  // label.
  return kKinds[0];
}

}  // namespace

weft::Result<EventTarget> read_event_target(const nlohmann::json& value) {
  if (!value.is_object()) return weft::fail(bridge::invalid_type(value, "internally tagged enum EventTarget"));
  auto kind = value.find("kind");
  if (kind == value.end()) return weft::fail("missing field `kind`");
  if (!kind->is_string()) return weft::fail(bridge::invalid_type(*kind, "variant identifier"));
  const auto& name = kind->get_ref<const std::string&>();
  for (const auto& entry : kKinds) {
    if (entry.name != name) continue;
    EventTarget target{entry.kind, {}};
    // Only labelled kinds read `label`. For "Any" or "App" a label in the JSON is ignored and the
    // target's label stays empty.
    if (entry.has_label) {
      auto label = value.find("label");
      if (label == value.end()) return weft::fail("missing field `label`");
      if (!label->is_string()) return weft::fail(bridge::invalid_type(*label, "a string"));
      target.label = label->get<std::string>();
    }
    return target;
  }
  return weft::fail("unknown variant `" + name +
                       "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
}

nlohmann::json event_target_json(const EventTarget& target) {
  const auto& entry = kind_entry(target.kind);
  nlohmann::json json = {{"kind", entry.name}};
  if (entry.has_label) json["label"] = target.label;
  return json;
}

bool Recipients::accepts(const EventTarget& subscription) const {
  using Kind = EventTarget::Kind;
  // An "Any" subscription hears every emission, whatever the mode.
  if (mode_ == Mode::Everyone || subscription.kind == Kind::Any) return true;
  if (mode_ == Mode::Window)
    return (subscription.kind == Kind::Window || subscription.kind == Kind::WebviewWindow) &&
           subscription.label == target_.label;
  // Target mode, for example an emit to Window "main": a subscription AnyLabel "main" or Window
  // "main" matches, but WebviewWindow "main" or Window "other" does not.
  switch (target_.kind) {
    case Kind::App:
      return subscription.kind == Kind::App;
    case Kind::AnyLabel:
      return subscription.kind != Kind::App && subscription.label == target_.label;
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
      return (subscription.kind == Kind::AnyLabel || subscription.kind == target_.kind) &&
             subscription.label == target_.label;
    case Kind::Any:
      return true;
  }
  // Reached only for a kind value outside the enumerators.
  return false;
}

}  // namespace weft::events
