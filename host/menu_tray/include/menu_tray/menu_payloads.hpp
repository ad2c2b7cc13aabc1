#pragma once
// The shapes in which pages describe menus and items: the options of `new`, item descriptions
// (tried in a fixed order), menu icons and predefined items.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "image/js_image.hpp"
#include "menu_tray/menu_model.hpp"

namespace weft::menu_tray {

inline constexpr std::string_view kItemPayloadMismatch =
    "data did not match any variant of untagged enum MenuItemPayloadKind";
inline constexpr std::string_view kIconMismatch = "data did not match any variant of untagged enum Icon";

struct PredefinedItem {
  PredefinedKind kind = PredefinedKind::Separator;
  std::optional<nlohmann::json> about;  // the about record, read when the item is made
};

using IconPayload = std::variant<NativeIconName, image::JsImage>;

struct ItemPayload;

struct ExistingItemPayload {
  uint32_t rid = 0;
  ItemKind kind = ItemKind::MenuItem;
};
struct PredefinedPayload {
  PredefinedItem item;
  std::optional<std::string> text;
};
struct CheckPayload {
  std::optional<uint32_t> handler;  // page channel id
  std::optional<std::string> id;
  std::string text;
  std::optional<bool> enabled;
  bool checked = false;
  std::optional<std::string> accelerator;
};
struct IconItemPayload {
  std::optional<uint32_t> handler;
  std::optional<std::string> id;
  std::string text;
  std::optional<bool> enabled;
  IconPayload icon;
  std::optional<std::string> accelerator;
};
struct SubmenuPayload {
  std::optional<std::string> id;
  std::string text;
  std::optional<bool> enabled;
  std::vector<ItemPayload> items;
};
struct PlainPayload {
  std::optional<uint32_t> handler;
  std::optional<std::string> id;
  std::string text;
  std::optional<bool> enabled;
  std::optional<std::string> accelerator;
};

struct ItemPayload {
  std::variant<ExistingItemPayload, PredefinedPayload, CheckPayload, IconItemPayload, SubmenuPayload, PlainPayload>
      shape;
};

// The options of `new`, every field optional.
struct NewOptions {
  std::optional<std::string> id, text;
  std::optional<bool> enabled, checked;
  std::optional<std::string> accelerator;
  std::optional<PredefinedItem> item;
  std::optional<IconPayload> icon;
  std::optional<std::vector<ItemPayload>> items;
};

// Errors are the causes of the argument error (the text after "`: ").
weft::Result<ItemPayload> read_item_payload(const nlohmann::json& value);
weft::Result<std::vector<ItemPayload>> read_item_payloads(const nlohmann::json& value);
weft::Result<IconPayload> read_icon(const nlohmann::json& value);
weft::Result<PredefinedItem> read_predefined_item(const nlohmann::json& value);
weft::Result<NewOptions> read_new_options(const nlohmann::json& value);
// [resource id, kind].
weft::Result<ExistingItemPayload> read_item_reference(const nlohmann::json& value);
// The about record; an icon in it is resolved against `images`.
weft::Result<AboutMetadata> read_about_metadata(const nlohmann::json& value, const shell::ResourceTable& images);

}  // namespace weft::menu_tray
