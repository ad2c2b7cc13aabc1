/*
 * Reads the JSON arguments of menu commands into payload structs: item descriptions, icons,
 * predefined kinds, `new` options, item references and About metadata. An item description is
 * tried against shapes in a fixed order: a [rid, kind] pair, then predefined, check, icon, submenu
 * and plain objects. The first shape whose fields all read wins, so a value that fails one shape
 * falls through to the next without an error. Submenu descriptions recurse with a level counter,
 * and one nested past kMaxMenuDepth is the one failure that stops the search and propagates. Null
 * counts as absent, while a present field of the wrong type fails the shape or the whole read.
 */
#include "menu_tray/menu_payloads.hpp"

#include "bridge/arguments.hpp"
#include "bridge/channel.hpp"

namespace weft::menu_tray {

using nlohmann::json;

namespace {

// Members whose value is absent or null count as not given.
const json* field(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// An absent or null field reads as an empty optional; a present one that `convert` rejects fails
// with that error instead of counting as absent.
template <class T>
weft::Result<std::optional<T>> optional_field(const json& object, std::string_view key,
                                                 weft::Result<T> (*convert)(const json&)) {
  const json* value = field(object, key);
  if (!value) return std::optional<T>();
  auto converted = convert(*value);
  if (!converted) return std::unexpected(converted.error());
  return std::optional<T>(std::move(*converted));
}

// A required field that is absent or null fails with "missing field `key`".
template <class T>
weft::Result<T> required_field(const json& object, std::string_view key, weft::Result<T> (*convert)(const json&)) {
  const json* value = field(object, key);
  if (!value) return weft::fail("missing field `" + std::string(key) + "`");
  return convert(*value);
}

// A channel id arrives as text and is parsed by the bridge's channel argument reader.
weft::Result<uint32_t> to_channel_id(const json& value) {
  auto text = bridge::to_string_value(value);
  if (!text) return std::unexpected(text.error());
  return bridge::parse_channel_argument(*text);
}

weft::Result<ItemKind> to_item_kind(const json& value) {
  auto text = bridge::to_string_value(value);
  if (!text) return std::unexpected(text.error());
  return item_kind_from_text(*text);
}

// Each shape is read whole; the first that reads is the item's.
std::optional<ItemPayload> as_existing(const json& value) {
  // Accepts only a two-element array [rid, kind]; any other value, or one whose parts don't read,
  // is not an existing item.
  if (!value.is_array() || value.size() != 2) return std::nullopt;
  auto rid = bridge::to_u32_value(value[0]);
  auto kind = to_item_kind(value[1]);
  if (!rid || !kind) return std::nullopt;
  return ItemPayload{ExistingItemPayload{*rid, *kind}};
}

std::optional<ItemPayload> as_predefined(const json& value) {
  // Needs `item`; a `text` of the wrong type makes the whole value fail this shape, so the later
  // shapes are tried instead.
  auto item = required_field(value, "item", read_predefined_item);
  auto text = optional_field(value, "text", bridge::to_string_value);
  if (!item || !text) return std::nullopt;
  return ItemPayload{PredefinedPayload{std::move(*item), std::move(*text)}};
}

std::optional<ItemPayload> as_check(const json& value) {
  auto handler = optional_field(value, "handler", to_channel_id);
  auto id = optional_field(value, "id", bridge::to_string_value);
  auto text = required_field(value, "text", bridge::to_string_value);
  auto enabled = optional_field(value, "enabled", bridge::to_bool_value);
  // The required `checked` boolean sets this shape apart from a plain item, which would accept the
  // same object and is therefore tried last.
  auto checked = required_field(value, "checked", bridge::to_bool_value);
  auto accelerator = optional_field(value, "accelerator", bridge::to_string_value);
  if (!handler || !id || !text || !enabled || !checked || !accelerator) return std::nullopt;
  return ItemPayload{CheckPayload{*handler, std::move(*id), std::move(*text), *enabled, *checked, std::move(*accelerator)}};
}

std::optional<ItemPayload> as_icon_item(const json& value) {
  auto handler = optional_field(value, "handler", to_channel_id);
  auto id = optional_field(value, "id", bridge::to_string_value);
  auto text = required_field(value, "text", bridge::to_string_value);
  auto enabled = optional_field(value, "enabled", bridge::to_bool_value);
  // Needs `text` and an `icon` that read_icon accepts.
  auto icon = required_field(value, "icon", read_icon);
  auto accelerator = optional_field(value, "accelerator", bridge::to_string_value);
  if (!handler || !id || !text || !enabled || !icon || !accelerator) return std::nullopt;
  return ItemPayload{
      IconItemPayload{*handler, std::move(*id), std::move(*text), *enabled, std::move(*icon), std::move(*accelerator)}};
}

// Declared ahead because item lists and submenus read each other recursively.
weft::Result<std::vector<ItemPayload>> read_item_payloads_at(const json& value, size_t level);

// A submenu description among the items of a menu at `level`. Not a submenu: none, and the next
// shape is tried. A description nested past the deepest menu is refused whole, however it might
// read otherwise, and without reading further in.
weft::Result<std::optional<ItemPayload>> as_submenu(const json& value, size_t level) {
  const json* listed = field(value, "items");
  // The depth check comes before anything else is read, so a too-deep nest fails even if its other
  // fields would not make it a submenu. Top-level items are read at level 1, so a submenu there
  // lists its items at level 2; with kMaxMenuDepth at 3, a submenu at level 3 with an items array
  // is refused.
  if (listed && listed->is_array() && level + 1 > kMaxMenuDepth) return weft::fail(too_deep_reason());
  auto id = optional_field(value, "id", bridge::to_string_value);
  auto text = required_field(value, "text", bridge::to_string_value);
  auto enabled = optional_field(value, "enabled", bridge::to_bool_value);
  // Without `items`, the object is not a submenu, whatever else it holds.
  if (!listed) return std::optional<ItemPayload>();
  auto items = read_item_payloads_at(*listed, level + 1);
  // A depth error from any level below is passed up as it is; any other failure inside only means
  // this value is not a submenu.
  if (!items && items.error().message == too_deep_reason()) return std::unexpected(items.error());
  // Checked after the children are read, so a depth error deeper down wins over a bad text or id
  // here.
  if (!id || !text || !enabled || !items) return std::optional<ItemPayload>();
  return std::optional<ItemPayload>(ItemPayload{SubmenuPayload{std::move(*id), std::move(*text), *enabled, std::move(*items)}});
}

std::optional<ItemPayload> as_plain(const json& value) {
  // The loosest shape, needing only `text`.
  auto handler = optional_field(value, "handler", to_channel_id);
  auto id = optional_field(value, "id", bridge::to_string_value);
  auto text = required_field(value, "text", bridge::to_string_value);
  auto enabled = optional_field(value, "enabled", bridge::to_bool_value);
  auto accelerator = optional_field(value, "accelerator", bridge::to_string_value);
  if (!handler || !id || !text || !enabled || !accelerator) return std::nullopt;
  return ItemPayload{PlainPayload{*handler, std::move(*id), std::move(*text), *enabled, std::move(*accelerator)}};
}

// The image names of the macOS menu bar; they show nothing on this desktop.
constexpr std::string_view kNativeIconNames[] = {
    "Add", "Advanced", "Bluetooth", "Bookmarks", "Caution", "ColorPanel", "ColumnView", "Computer",
    "EnterFullScreen", "Everyone", "ExitFullScreen", "FlowView", "Folder", "FolderBurnable", "FolderSmart",
    "FollowLinkFreestanding", "FontPanel", "GoLeft", "GoRight", "Home", "IChatTheater", "IconView", "Info",
    "InvalidDataFreestanding", "LeftFacingTriangle", "ListView", "LockLocked", "LockUnlocked", "MenuMixedState",
    "MenuOnState", "MobileMe", "MultipleDocuments", "Network", "Path", "PreferencesGeneral", "QuickLook",
    "RefreshFreestanding", "Refresh", "Remove", "RevealFreestanding", "RightFacingTriangle", "Share", "Slideshow",
    "SmartBadge", "StatusAvailable", "StatusNone", "StatusPartiallyAvailable", "StatusUnavailable",
    "StopProgressFreestanding", "StopProgress", "TrashEmpty", "TrashFull", "User", "UserAccounts", "UserGroup",
    "UserGuest"};

// A JSON array whose elements are all strings; the first element that is not a string fails the
// list.
weft::Result<std::vector<std::string>> to_string_list(const json& value) {
  if (!value.is_array()) return weft::fail(bridge::invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  for (const auto& element : value) {
    auto text = bridge::to_string_value(element);
    if (!text) return std::unexpected(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

// Gives read_js_image the converter signature that optional_field expects.
weft::Result<image::JsImage> to_js_image(const json& value) { return image::read_js_image(value); }

}  // namespace

namespace {

// The order of shapes is part of the format: an object that fits several takes the first. A value
// that is neither a two-element reference nor an object matches nothing.
weft::Result<ItemPayload> read_item_payload_at(const json& value, size_t level) {
  if (auto existing = as_existing(value)) return std::move(*existing);
  if (!value.is_object()) return weft::fail(std::string(kItemPayloadMismatch));
  // Predefined, check and icon come before the submenu, whose depth error is the one failure that
  // ends the search; the plain shape is last.
  for (auto shape : {as_predefined, as_check, as_icon_item})
    if (auto payload = shape(value)) return std::move(*payload);
  auto submenu = as_submenu(value, level);
  if (!submenu) return std::unexpected(submenu.error());
  if (*submenu) return std::move(**submenu);
  if (auto payload = as_plain(value)) return std::move(*payload);
  return weft::fail(std::string(kItemPayloadMismatch));
}

// Reads a list of items at `level`; the first element that fits no shape fails the whole list.
weft::Result<std::vector<ItemPayload>> read_item_payloads_at(const json& value, size_t level) {
  if (!value.is_array()) return weft::fail(bridge::invalid_type(value, "a sequence"));
  std::vector<ItemPayload> items;
  for (const auto& element : value) {
    auto item = read_item_payload_at(element, level);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

// Items given directly to a command belong to a menu at level 1.
weft::Result<ItemPayload> read_item_payload(const json& value) { return read_item_payload_at(value, 1); }

weft::Result<std::vector<ItemPayload>> read_item_payloads(const json& value) { return read_item_payloads_at(value, 1); }

// A string matching one of kNativeIconNames is kept as a name; anything else must read as a page
// image, and any failure there becomes kIconMismatch.
weft::Result<IconPayload> read_icon(const json& value) {
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    for (std::string_view name : kNativeIconNames)
      if (name == text) return NativeIconName{text};
  }
  auto image = image::read_js_image(value);
  if (!image) return weft::fail(std::string(kIconMismatch));
  return std::move(*image);
}

// Accepts a unit variant as a string ("Copy"), or About as {"About": null} or {"About": {...}}.
// The About object is kept as raw JSON here and read against the resource table when the item is
// made.
weft::Result<PredefinedItem> read_predefined_item(const json& value) {
  if (value.is_string()) {
    auto kind = predefined_kind_from_text(value.get<std::string>());
    if (!kind) return std::unexpected(kind.error());
    return PredefinedItem{*kind, std::nullopt};
  }
  // {"About": <record or null>}
  if (value.is_object() && value.size() == 1 && value.begin().key() == "About") {
    std::optional<json> about;
    if (!value.begin()->is_null()) {
      if (!value.begin()->is_object()) return weft::fail(bridge::invalid_type(*value.begin(), "struct AboutMetadata"));
      about = *value.begin();
    }
    return PredefinedItem{PredefinedKind::About, std::move(about)};
  }
  // A single-key object naming another kind is refused as a map where a unit variant belongs; an
  // unknown key fails first with the unknown-variant error.
  if (value.is_object() && value.size() == 1) {
    auto kind = predefined_kind_from_text(value.begin().key());
    if (!kind) return std::unexpected(kind.error());
    return weft::fail("invalid type: map, expected unit variant");
  }
  return weft::fail(bridge::invalid_type(value, "enum PredefinedMenuItemKind"));
}

// Null gives all defaults. Fields are read in a fixed order and the first bad one fails the whole
// read; `items` goes through read_item_payloads, starting at level 1.
weft::Result<NewOptions> read_new_options(const json& value) {
  NewOptions options;
  if (value.is_null()) return options;
  if (!value.is_object()) return weft::fail(bridge::invalid_type(value, "struct NewOptions"));
  auto fail_with = [](const weft::Error& error) { return std::unexpected(error); };
  if (auto id = optional_field(value, "id", bridge::to_string_value); !id) return fail_with(id.error());
  else options.id = std::move(*id);
  if (auto text = optional_field(value, "text", bridge::to_string_value); !text) return fail_with(text.error());
  else options.text = std::move(*text);
  if (auto enabled = optional_field(value, "enabled", bridge::to_bool_value); !enabled) return fail_with(enabled.error());
  else options.enabled = *enabled;
  if (auto checked = optional_field(value, "checked", bridge::to_bool_value); !checked) return fail_with(checked.error());
  else options.checked = *checked;
  if (auto accelerator = optional_field(value, "accelerator", bridge::to_string_value); !accelerator)
    return fail_with(accelerator.error());
  else options.accelerator = std::move(*accelerator);
  if (auto item = optional_field(value, "item", read_predefined_item); !item) return fail_with(item.error());
  else options.item = std::move(*item);
  if (auto icon = optional_field(value, "icon", read_icon); !icon) return fail_with(icon.error());
  else options.icon = std::move(*icon);
  if (auto items = optional_field(value, "items", read_item_payloads); !items) return fail_with(items.error());
  else options.items = std::move(*items);
  return options;
}

// The strict form of as_existing, for arguments that must be a reference, with one message for
// each way of failing: [1] gives "invalid length 1, expected a tuple of size 2".
weft::Result<ExistingItemPayload> read_item_reference(const json& value) {
  if (!value.is_array()) return weft::fail(bridge::invalid_type(value, "a tuple of size 2"));
  if (value.size() != 2) return weft::fail("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2");
  auto rid = bridge::to_u32_value(value[0]);
  if (!rid) return std::unexpected(rid.error());
  auto kind = to_item_kind(value[1]);
  if (!kind) return std::unexpected(kind.error());
  return ExistingItemPayload{*rid, *kind};
}

// The text fields are read through the member pointers in kTexts under their camelCase keys.
// `icon` is read as a page image and then resolved in `images`, and a resolve failure fails the
// whole metadata.
weft::Result<AboutMetadata> read_about_metadata(const json& value, const shell::ResourceTable& images) {
  AboutMetadata about;
  struct TextField {
    std::string_view key;
    std::optional<std::string> AboutMetadata::*slot;
  };
  static constexpr TextField kTexts[] = {
      {"name", &AboutMetadata::name},         {"version", &AboutMetadata::version},
      {"shortVersion", &AboutMetadata::short_version}, {"comments", &AboutMetadata::comments},
      {"copyright", &AboutMetadata::copyright}, {"license", &AboutMetadata::license},
      {"website", &AboutMetadata::website},   {"websiteLabel", &AboutMetadata::website_label},
      {"credits", &AboutMetadata::credits},
  };
  for (const auto& [key, slot] : kTexts) {
    auto text = optional_field(value, key, bridge::to_string_value);
    if (!text) return std::unexpected(text.error());
    about.*slot = std::move(*text);
  }
  auto authors = optional_field(value, "authors", to_string_list);
  if (!authors) return std::unexpected(authors.error());
  about.authors = std::move(*authors);
  auto icon = optional_field(value, "icon", to_js_image);
  if (!icon) return std::unexpected(icon.error());
  if (*icon) {
    auto resolved = image::resolve_js_image(**icon, images);
    if (!resolved) return std::unexpected(resolved.error());
    about.icon = std::move(*resolved);
  }
  return about;
}

}  // namespace weft::menu_tray
