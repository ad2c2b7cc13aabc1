/*
 * Answers the page's menu commands by reading arguments, making or looking up menu entries in the
 * caller's resource table, changing them and replying. handle_command claims a fixed set of
 * command names and builds a Private for the call, which dispatches to one method per command.
 * ItemMaker turns payloads read by menu_payloads into MenuEntry objects and registers their
 * channels with the shared MenuHub. popup and the two menu-bar commands finish on the app's loop
 * after the call returns, carrying the reply with them. show_menu_bar installs a menu in a window
 * and registers a hub view that rebuilds it after changes, while menu_bars_ and app_menu_, under
 * the service's mutex, record each window's own menu and the menu shown in the rest.
 */
#include "menu_tray/menu_service.hpp"

#include "bridge/arguments.hpp"
#include "bridge/channel.hpp"
#include "menu_tray/accelerator.hpp"
#include "menu_tray/menu_payloads.hpp"
#include "shell/caller_resources.hpp"

namespace weft::menu_tray {

using nlohmann::json;
using shell::CommandInvocation;

namespace {

// Reply for a command aimed at an entry whose kind lacks the property or the children it needs.
constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";

// Prefix for failures from the menu model and accelerator parsing, as opposed to argument errors.
std::string menu_error(const weft::Error& error) { return "menu error: " + error.message; }

weft::Result<ItemKind> to_kind_value(const json& value) {
  auto text = bridge::to_string_value(value);
  if (!text) return std::unexpected(text.error());
  return item_kind_from_text(*text);
}

// Makes menus and items for one call: new items are made from their descriptions, existing ones
// taken from the caller's table, and every given channel is registered under its item's id.
struct ItemMaker {
  const shell::AppHandle& app;
  const CommandInvocation& invocation;
  // The caller's table: existing items are looked up here, and page images are resolved against
  // it.
  shell::ResourceTable& table;
  MenuHub& hub;
  // The same hub as `hub`, held shared so that new entries keep it alive.
  std::shared_ptr<MenuHub> shared_hub;

  // A caller-given id is used as it is, with no check against ids already in use; otherwise the
  // hub's counter supplies one.
  std::string id_or_new(const std::optional<std::string>& id) { return id ? *id : hub.next_id(); }

  // No handler is fine, but a handler with no channel service running fails; a later registration
  // under the same id replaces the earlier channel.
  weft::Result<void> register_channel(std::optional<uint32_t> channel, const std::string& id) {
    if (!channel) return {};
    auto queue = bridge::channel_data_queue(*app);
    if (!queue) return weft::fail("the channel service is not running");
    hub.channels().set(id, std::make_shared<bridge::Channel>(app, invocation.webview_label, *channel, std::move(queue)));
    return {};
  }

  // Static so property() can use it without a maker; the limit counts bytes, not characters.
  static weft::Result<void> set_text(MenuEntry& item, const std::string& text) {
    if (text.size() > kMaxMenuTextBytes) return weft::fail(menu_error(weft::Error{too_long_text_reason()}));
    item.set_text(text);
    return {};
  }

  std::shared_ptr<MenuEntry> entry(ItemKind kind, const std::optional<std::string>& id) {
    return std::make_shared<MenuEntry>(kind, id_or_new(id), shared_hub);
  }

  // An absent text leaves the accelerator as it is; an unparsable one fails with the menu-error
  // prefix.
  weft::Result<void> apply_accelerator(MenuEntry& item, const std::optional<std::string>& text) {
    if (!text) return {};
    auto accelerator = parse_accelerator(*text);
    if (!accelerator) return weft::fail(menu_error(accelerator.error()));
    item.set_accelerator(std::move(*accelerator));
    return {};
  }

  // A native name passes through unchanged; a page image is resolved in the caller's table.
  weft::Result<MenuIcon> icon(const IconPayload& payload) {
    if (const auto* native = std::get_if<NativeIconName>(&payload)) return *native;
    auto image = image::resolve_js_image(std::get<image::JsImage>(payload), table);
    if (!image) return std::unexpected(image.error());
    return MenuIcon(std::move(*image));
  }

  // The About metadata is read now, with the caller's table, because its icon may name a resource
  // there.
  weft::Result<std::shared_ptr<MenuEntry>> predefined(const PredefinedItem& item, const std::optional<std::string>& text,
                                                         const std::optional<std::string>& id) {
    auto made = entry(ItemKind::Predefined, id);
    std::optional<AboutMetadata> about;
    if (item.about) {
      auto read = read_about_metadata(*item.about, table);
      if (!read) return std::unexpected(read.error());
      about = std::move(*read);
      // The name is part of the item's caption ("About " and the name).
      if (about->name && about->name->size() > kMaxMenuTextBytes)
        return weft::fail(menu_error(weft::Error{too_long_text_reason()}));
    }
    made->set_predefined(item.kind, std::move(about));
    // A given text replaces the standard label; without one, text() derives it.
    if (text)
      if (auto done = set_text(*made, *text); !done) return std::unexpected(done.error());
    return made;
  }

  // Items are made in order, and the first failure stops the list.
  weft::Result<std::vector<std::shared_ptr<MenuEntry>>> items(const std::vector<ItemPayload>& payloads) {
    std::vector<std::shared_ptr<MenuEntry>> made;
    for (const auto& payload : payloads) {
      auto item = make(payload);
      if (!item) return std::unexpected(item.error());
      made.push_back(std::move(*item));
    }
    return made;
  }

  weft::Result<std::shared_ptr<MenuEntry>> make(const ItemPayload& payload) {
    // Dispatches on the payload's variant to the make_shape overload for it.
    return std::visit([this](const auto& shape) { return make_shape(shape); }, payload.shape);
  }

  // A referenced item must still be in the table and be of the stated kind; either mismatch gives
  // the invalid-resource text for its rid.
  weft::Result<std::shared_ptr<MenuEntry>> make_shape(const ExistingItemPayload& existing) {
    auto item = table.get_as<MenuEntry>(existing.rid);
    if (!item || item->kind() != existing.kind) return weft::fail(shell::invalid_resource_text(existing.rid));
    return item;
  }
  weft::Result<std::shared_ptr<MenuEntry>> make_shape(const PredefinedPayload& payload) {
    return predefined(payload.item, payload.text, std::nullopt);
  }
  weft::Result<std::shared_ptr<MenuEntry>> make_shape(const CheckPayload& payload) {
    auto item = entry(ItemKind::Check, payload.id);
    if (auto done = set_text(*item, payload.text); !done) return std::unexpected(done.error());
    if (payload.enabled) item->set_enabled(*payload.enabled);
    item->set_checked(payload.checked);
    if (auto done = apply_accelerator(*item, payload.accelerator); !done) return std::unexpected(done.error());
    if (auto done = register_channel(payload.handler, item->id()); !done) return std::unexpected(done.error());
    return item;
  }
  weft::Result<std::shared_ptr<MenuEntry>> make_shape(const IconItemPayload& payload) {
    auto item = entry(ItemKind::Icon, payload.id);
    if (auto done = set_text(*item, payload.text); !done) return std::unexpected(done.error());
    if (payload.enabled) item->set_enabled(*payload.enabled);
    auto picture = icon(payload.icon);
    if (!picture) return std::unexpected(picture.error());
    item->set_icon(std::move(*picture));
    if (auto done = apply_accelerator(*item, payload.accelerator); !done) return std::unexpected(done.error());
    if (auto done = register_channel(payload.handler, item->id()); !done) return std::unexpected(done.error());
    return item;
  }
  // The children are made first and inserted together, so the depth and count limits are checked
  // once for the whole branch; a refused insert fails with the menu-error prefix.
  weft::Result<std::shared_ptr<MenuEntry>> make_shape(const SubmenuPayload& payload) {
    auto submenu = entry(ItemKind::Submenu, payload.id);
    if (auto done = set_text(*submenu, payload.text); !done) return std::unexpected(done.error());
    if (payload.enabled) submenu->set_enabled(*payload.enabled);
    auto children = items(payload.items);
    if (!children) return std::unexpected(children.error());
    if (auto done = submenu->insert(0, *children); !done) return weft::fail(menu_error(done.error()));
    return submenu;
  }
  weft::Result<std::shared_ptr<MenuEntry>> make_shape(const PlainPayload& payload) {
    auto item = entry(ItemKind::MenuItem, payload.id);
    if (auto done = set_text(*item, payload.text); !done) return std::unexpected(done.error());
    if (payload.enabled) item->set_enabled(*payload.enabled);
    if (auto done = apply_accelerator(*item, payload.accelerator); !done) return std::unexpected(done.error());
    if (auto done = register_channel(payload.handler, item->id()); !done) return std::unexpected(done.error());
    return item;
  }

  // `new`: a menu or item of `kind` from the options.
  weft::Result<std::shared_ptr<MenuEntry>> from_options(ItemKind kind, const NewOptions& options) {
    std::shared_ptr<MenuEntry> made;
    if (kind == ItemKind::Predefined) {
      // Only a predefined item requires `item`; it takes its own path because its caption and
      // action come from the kind.
      if (!options.item) return weft::fail(bridge::argument_error("options", invocation.command, "missing field `item`"));
      return predefined(*options.item, options.text, options.id);
    }
    made = entry(kind, options.id);
    // A top menu has no caption or enabled state; every other kind gets a text, empty when none
    // was given.
    if (kind != ItemKind::Menu) {
      if (auto done = set_text(*made, options.text.value_or("")); !done) return std::unexpected(done.error());
      if (options.enabled) made->set_enabled(*options.enabled);
    }
    if (kind == ItemKind::Check) made->set_checked(options.checked.value_or(false));
    // Options that don't apply to a kind are ignored: accelerators are set only on the three
    // clickable kinds, icons only on Icon, children only on menus.
    if (kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon) {
      if (auto done = apply_accelerator(*made, options.accelerator); !done) return std::unexpected(done.error());
    }
    if (kind == ItemKind::Icon && options.icon) {
      auto picture = icon(*options.icon);
      if (!picture) return std::unexpected(picture.error());
      made->set_icon(std::move(*picture));
    }
    if ((kind == ItemKind::Menu || kind == ItemKind::Submenu) && options.items) {
      auto children = items(*options.items);
      if (!children) return std::unexpected(children.error());
      if (auto done = made->insert(0, *children); !done) return weft::fail(menu_error(done.error()));
    }
    return made;
  }
};

// [resource id, menu id] of an entry newly added to the table.
json added(shell::ResourceTable& table, const std::shared_ptr<MenuEntry>& entry) {
  return json::array({table.add(entry), entry->id()});
}
// Like `added`, with the kind's name as a third element, for replies that hand back entries the
// page may not know the kind of.
json added_with_kind(shell::ResourceTable& table, const std::shared_ptr<MenuEntry>& entry) {
  return json::array({table.add(entry), entry->id(), item_kind_text(entry->kind())});
}

// The toolkit's default menu bar: File, Edit, View, Window and Help.
std::shared_ptr<MenuEntry> default_menu(const shell::AppHandle& app, MenuHub& hub, const std::shared_ptr<MenuHub>& shared) {
  // Each call makes a new entry, so the two Close Window items are separate objects.
  auto predefined = [&](PredefinedKind kind, std::optional<AboutMetadata> about = std::nullopt) {
    auto item = std::make_shared<MenuEntry>(ItemKind::Predefined, hub.next_id(), shared);
    item->set_predefined(kind, std::move(about));
    return item;
  };
  auto submenu = [&](std::string text, std::vector<std::shared_ptr<MenuEntry>> items) {
    auto menu = std::make_shared<MenuEntry>(ItemKind::Submenu, hub.next_id(), shared);
    menu->set_text(std::move(text));
    (void)menu->insert(0, items);
    return menu;
  };
  AboutMetadata about;
  // The About item is named after the package, with its version as "major.minor.patch": major 1,
  // minor 4, patch 0 gives "1.4.0".
  about.name = app->context().package.name;
  about.version = std::to_string(app->context().package.version.major) + "." +
                  std::to_string(app->context().package.version.minor) + "." +
                  std::to_string(app->context().package.version.patch);
  auto menu = std::make_shared<MenuEntry>(ItemKind::Menu, hub.next_id(), shared);
  (void)menu->insert(0, {
      submenu("&File", {predefined(PredefinedKind::CloseWindow), predefined(PredefinedKind::Separator),
                        predefined(PredefinedKind::Quit)}),
      submenu("&Edit", {predefined(PredefinedKind::Undo), predefined(PredefinedKind::Redo),
                        predefined(PredefinedKind::Separator), predefined(PredefinedKind::Cut),
                        predefined(PredefinedKind::Copy), predefined(PredefinedKind::Paste),
                        predefined(PredefinedKind::Separator), predefined(PredefinedKind::SelectAll)}),
      submenu("&View", {predefined(PredefinedKind::Fullscreen)}),
      submenu("&Window", {predefined(PredefinedKind::Minimize), predefined(PredefinedKind::Maximize),
                          predefined(PredefinedKind::Separator), predefined(PredefinedKind::CloseWindow)}),
      submenu("&Help", {predefined(PredefinedKind::About, about)}),
  });
  return menu;
}

// {"Physical": {x, y}} or {"Logical": {x, y}}, as logical pixels of a window with that scale.
weft::Result<platform::LogicalPosition> read_position(const json& value, double scale) {
  if (!value.is_object() || value.size() != 1) return weft::fail(bridge::invalid_type(value, "enum Position"));
  const std::string tag = value.begin().key();
  const json& inner = value.begin().value();
  const bool physical = tag == "Physical";
  if (!physical && tag != "Logical")
    return weft::fail("unknown variant `" + tag + "`, expected `Physical` or `Logical`");
  if (!inner.is_object() || !inner.contains("x") || !inner.contains("y"))
    return weft::fail(bridge::invalid_type(inner, physical ? "struct PhysicalPosition" : "struct LogicalPosition"));
  auto x = bridge::to_f64_value(inner["x"]);
  auto y = bridge::to_f64_value(inner["y"]);
  if (!x) return std::unexpected(x.error());
  if (!y) return std::unexpected(y.error());
  // Physical pixels are divided by the scale: {"Physical": {"x": 200, "y": 100}} at scale 2 gives
  // 100, 50. A scale that isn't positive leaves the numbers as given.
  if (physical && scale > 0) return platform::LogicalPosition{*x / scale, *y / scale};
  return platform::LogicalPosition{*x, *y};
}

}  // namespace

// Per-call state that refers into the invocation and the caller's table, valid only while
// handle_command runs; tasks posted to the loop capture copies instead.
struct MenuService::Private {
  MenuService& service;
  const shell::AppHandle& app;
  CommandInvocation& invocation;
  shell::ResourceTable& table;

  void reject(const std::string& text) { invocation.reply.reject_text(text); }
  void reject(const weft::Error& error) { invocation.reply.reject_text(error.message); }

  // An item description that cannot be read: the argument error, except for one nested past the
  // deepest menu, which gets the same text as a menu that would grow past it.
  std::string payload_error(std::string_view key, const weft::Error& error) {
    // Keeps a depth failure's reply the same whether it is found while reading descriptions or
    // while inserting.
    if (error.message == too_deep_reason()) return menu_error(error);
    return bridge::argument_error(key, invocation.command, error.message);
  }

  // A fresh maker bound to this call.
  ItemMaker maker() { return ItemMaker{app, invocation, table, *service.hub_, service.hub_}; }

  // `rid` of `kind` (read from the call, or given), as made.
  weft::Result<std::shared_ptr<MenuEntry>> entry(std::optional<ItemKind> fixed_kind = std::nullopt) {
    auto rid = bridge::read_argument(invocation, "rid", bridge::to_u32_value);
    if (!rid) return std::unexpected(rid.error());
    ItemKind kind;
    if (fixed_kind) {
      kind = *fixed_kind;
    } else {
      auto read = bridge::read_argument(invocation, "kind", to_kind_value);
      if (!read) return std::unexpected(read.error());
      kind = *read;
    }
    // The rid must name a MenuEntry of exactly the expected kind; anything else gets the
    // invalid-resource text.
    auto found = table.get_as<MenuEntry>(*rid);
    if (!found || found->kind() != kind) return weft::fail(shell::invalid_resource_text(*rid));
    return found;
  }

  // Like entry(), but the entry found must also be a container.
  weft::Result<std::shared_ptr<MenuEntry>> container() {
    auto found = entry();
    if (!found) return found;
    if (!(*found)->is_container()) return weft::fail(std::string(kUnexpectedKind));
    return found;
  }

  // Reads kind, options and handler before anything is made, then binds the handler to the new
  // entry's id and replies with [rid, id].
  void create() {
    auto kind = bridge::read_argument(invocation, "kind", to_kind_value);
    if (!kind) return reject(kind.error());
    auto options_value = bridge::optional_argument(invocation, "options");
    if (!options_value) return reject(options_value.error());
    NewOptions options;
    if (*options_value) {
      auto read = read_new_options(**options_value);
      if (!read) return reject(payload_error("options", read.error()));
      options = std::move(*read);
    }
    std::optional<uint32_t> handler;
    if (auto value = bridge::optional_argument(invocation, "handler"); !value) {
      return reject(value.error());
    } else if (*value) {
      auto text = bridge::to_string_value(**value);
      // A handler that isn't text, or text that isn't a channel, is reported as an argument error
      // on `handler`.
      auto id = text ? bridge::parse_channel_argument(*text) : weft::Result<uint32_t>(std::unexpected(text.error()));
      if (!id) return reject(bridge::argument_error("handler", invocation.command, id.error().message));
      handler = *id;
    }
    auto make = maker();
    auto made = make.from_options(*kind, options);
    if (!made) return reject(made.error());
    if (auto done = make.register_channel(handler, (*made)->id()); !done) return reject(done.error());
    invocation.reply.resolve(added(table, *made));
  }

  // Shared by append, prepend and insert: `where` picks the position, which is 0 for prepend,
  // SIZE_MAX for append (insert clamps it to the end), or the `position` argument.
  void add_items(const std::string& where) {
    auto menu = container();
    if (!menu) return reject(menu.error());
    auto listed = bridge::argument(invocation, "items");
    if (!listed) return reject(listed.error());
    auto payloads = read_item_payloads(**listed);
    if (!payloads) return reject(payload_error("items", payloads.error()));
    // Prepend keeps this default.
    size_t position = 0;
    if (where == "append") {
      position = SIZE_MAX;
    } else if (where == "insert") {
      auto at = bridge::read_argument(invocation, "position", bridge::to_u64_value);
      if (!at) return reject(at.error());
      position = static_cast<size_t>(*at);
    }
    auto make = maker();
    // Items are made before the insert, so new ones are built even if the insert is then refused.
    auto items = make.items(*payloads);
    if (!items) return reject(items.error());
    if (auto done = (*menu)->insert(position, *items); !done) return reject(menu_error(done.error()));
    invocation.reply.resolve(json(nullptr));
  }

  void remove() {
    auto menu = container();
    if (!menu) return reject(menu.error());
    // The item is named by [rid, kind], and both must match a table entry before the menu is asked
    // to drop it.
    auto reference = bridge::read_argument(invocation, "item", read_item_reference);
    if (!reference) return reject(reference.error());
    auto item = table.get_as<MenuEntry>(reference->rid);
    if (!item || item->kind() != reference->kind) return reject(shell::invalid_resource_text(reference->rid));
    if (auto done = (*menu)->remove(*item); !done) return reject(menu_error(done.error()));
    invocation.reply.resolve(json(nullptr));
  }

  void remove_at() {
    auto menu = container();
    if (!menu) return reject(menu.error());
    auto position = bridge::read_argument(invocation, "position", bridge::to_u64_value);
    if (!position) return reject(position.error());
    // An out-of-range position resolves to null; a removed entry is added to the caller's table
    // and returned as [rid, id, kind].
    auto removed = (*menu)->remove_at(static_cast<size_t>(*position));
    invocation.reply.resolve(removed ? added_with_kind(table, removed) : json(nullptr));
  }

  void items() {
    auto menu = container();
    if (!menu) return reject(menu.error());
    json list = json::array();
    // Each child is put in the caller's table, so the page gets a rid for it.
    for (const auto& item : (*menu)->items()) list.push_back(added_with_kind(table, item));
    invocation.reply.resolve(list);
  }

  void get() {
    auto menu = container();
    if (!menu) return reject(menu.error());
    auto id = bridge::read_argument(invocation, "id", bridge::to_string_value);
    if (!id) return reject(id.error());
    // Searches the whole tree below the menu, depth first; the reply is null when no entry has the
    // id.
    auto found = (*menu)->find(*id);
    invocation.reply.resolve(found ? added_with_kind(table, found) : json(nullptr));
  }

  // The window a command names in `window`, or the caller's.
  weft::Result<std::string> window_label() {
    auto label = bridge::read_optional_argument(invocation, "window", bridge::to_string_value);
    if (!label) return std::unexpected(label.error());
    // An absent or empty `window` means the caller's own window.
    std::string name = *label && !(*label)->empty() ? **label : invocation.window_label;
    // Checked now so the call fails early; the loop task checks again, since the window may close
    // in between.
    if (!app->has_window(name)) return weft::fail("window not found");
    return name;
  }

  // The menu is shown later, on the loop. Everything the task needs is captured by value,
  // including the reply, because the invocation is gone by then.
  void popup() {
    auto menu = container();
    if (!menu) return reject(menu.error());
    auto label = window_label();
    if (!label) return reject(label.error());
    auto at = bridge::optional_argument(invocation, "at");
    if (!at) return reject(at.error());
    std::optional<json> position;
    if (*at) position = **at;
    // Shown from the loop, after the call has been dispatched.
    app->loop().post([app = app, hub = service.hub_, menus = service.menus_, menu = *menu, label = *label,
                      position, reply = invocation.reply, command = invocation.command]() mutable {
      bool shown = app->with_window(label, [&](shell::WindowRecord& record) {
        std::optional<platform::LogicalPosition> point;
        if (position) {
          // The position is read here rather than when the call arrives, because a physical
          // position needs the window's scale.
          auto read = read_position(*position, record.window->scale_factor());
          if (!read) {
            // The menu is not shown in this case.
            reply.reject_text(bridge::argument_error("at", command, read.error().message));
            return;
          }
          point = *read;
        }
        // The popup shows a snapshot from node_of that is not registered as a view, so changes
        // made while it is open do not reach it.
        menus->popup(*record.window, hub->node_of(menu), point);
        reply.resolve(json(nullptr));
      });
      if (!shown) reply.reject_text("window not found");
    });
  }

  // Replies with the window's previous own menu, added to the caller's table, or with null when
  // the window had none of its own.
  void set_as_window_menu() {
    auto menu = entry(ItemKind::Menu);
    if (!menu) return reject(menu.error());
    auto label = window_label();
    if (!label) return reject(label.error());
    // The service is captured by reference, so it must outlive the tasks it posts to the loop.
    app->loop().post([&service = service, app = app, menu = *menu, label = *label, reply = invocation.reply,
                      table = caller_table()]() mutable {
      std::shared_ptr<MenuEntry> replaced;
      {
        std::lock_guard lock(service.mutex_);
        auto it = service.menu_bars_.find(label);
        // Only a menu the window owned counts as replaced; the app menu shown there is not
        // returned.
        if (it != service.menu_bars_.end() && it->second.own) replaced = it->second.menu;
      }
      if (!service.show_menu_bar(app, label, menu)) return reply.reject_text("window not found");
      {
        std::lock_guard lock(service.mutex_);
        // Marked as its own only after the menu is shown, so later app-menu changes skip this
        // window.
        service.menu_bars_[label].own = true;
      }
      reply.resolve(replaced && table ? added(*table, replaced) : json(nullptr));
    });
  }

  // Replaces the app menu and shows it in every open window that has no menu of its own; replies
  // with the previous app menu, or null.
  void set_as_app_menu() {
    auto menu = entry(ItemKind::Menu);
    if (!menu) return reject(menu.error());
    app->loop().post([&service = service, app = app, menu = *menu, reply = invocation.reply,
                      table = caller_table()]() mutable {
      std::shared_ptr<MenuEntry> replaced;
      {
        std::lock_guard lock(service.mutex_);
        replaced = std::exchange(service.app_menu_, menu);
      }
      // The application's menu stands above every window that has no menu of its own.
      for (const auto& label : app->window_labels()) {
        bool own = false;
        {
          std::lock_guard lock(service.mutex_);
          auto it = service.menu_bars_.find(label);
          own = it != service.menu_bars_.end() && it->second.own;
        }
        // Windows with a menu of their own keep it.
        if (!own) service.show_menu_bar(app, label, menu);
      }
      reply.resolve(replaced && table ? added(*table, replaced) : json(nullptr));
    });
  }

  // The caller's webview table, or null; captured by loop tasks so a replaced menu can be handed
  // back.
  std::shared_ptr<shell::ResourceTable> caller_table() {
    auto tables = shell::caller_resources(*app, invocation);
    return tables ? tables->webview : nullptr;
  }

  // Item properties.
  void property() {
    const std::string& command = invocation.command;
    // These commands fix the expected kind themselves; the rest read `kind` from the arguments.
    const bool check_only = command == "is_checked" || command == "set_checked";
    const bool icon_only = command == "set_icon";
    auto item = entry(check_only ? std::optional(ItemKind::Check) : icon_only ? std::optional(ItemKind::Icon) : std::nullopt);
    if (!item) return reject(item.error());
    MenuEntry& target = **item;
    const ItemKind kind = target.kind();
    // Every kind but the top menu has a text and an enabled state; only the three clickable kinds
    // have an accelerator.
    const bool has_text = kind != ItemKind::Menu;
    const bool has_accelerator = kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon;

    if (command == "text" || command == "is_enabled") {
      if (!has_text) return reject(std::string(kUnexpectedKind));
      invocation.reply.resolve(command == "text" ? json(target.text()) : json(target.enabled()));
    } else if (command == "set_text") {
      if (!has_text) return reject(std::string(kUnexpectedKind));
      auto text = bridge::read_argument(invocation, "text", bridge::to_string_value);
      if (!text) return reject(text.error());
      if (auto done = ItemMaker::set_text(target, *text); !done) return reject(done.error());
      invocation.reply.resolve(json(nullptr));
    } else if (command == "set_enabled") {
      if (!has_text) return reject(std::string(kUnexpectedKind));
      auto enabled = bridge::read_argument(invocation, "enabled", bridge::to_bool_value);
      if (!enabled) return reject(enabled.error());
      target.set_enabled(*enabled);
      invocation.reply.resolve(json(nullptr));
    } else if (command == "set_accelerator") {
      if (!has_accelerator) return reject(std::string(kUnexpectedKind));
      // A null or absent accelerator clears it.
      auto text = bridge::read_optional_argument(invocation, "accelerator", bridge::to_string_value);
      if (!text) return reject(text.error());
      std::optional<platform::MenuAccelerator> accelerator;
      if (*text) {
        auto parsed = parse_accelerator(**text);
        if (!parsed) return reject(menu_error(parsed.error()));
        accelerator = std::move(*parsed);
      }
      target.set_accelerator(std::move(accelerator));
      invocation.reply.resolve(json(nullptr));
    } else if (command == "is_checked") {
      invocation.reply.resolve(json(target.checked()));
    } else if (command == "set_checked") {
      auto checked = bridge::read_argument(invocation, "checked", bridge::to_bool_value);
      if (!checked) return reject(checked.error());
      target.set_checked(*checked);
      invocation.reply.resolve(json(nullptr));
    } else {  // set_icon
      // A null or absent icon clears it; otherwise the icon is read and resolved as it is when an
      // item is made.
      auto value = bridge::optional_argument(invocation, "icon");
      if (!value) return reject(value.error());
      std::optional<MenuIcon> icon;
      if (*value) {
        auto payload = read_icon(**value);
        if (!payload) return reject(bridge::argument_error("icon", command, payload.error().message));
        auto picture = maker().icon(*payload);
        if (!picture) return reject(picture.error());
        icon = std::move(*picture);
      }
      target.set_icon(std::move(icon));
      invocation.reply.resolve(json(nullptr));
    }
  }
};

MenuService::MenuService(std::shared_ptr<MenuHub> hub, std::shared_ptr<platform::Menus> menus)
    : hub_(std::move(hub)), menus_(std::move(menus)) {}

// Attaching the app lets MenuHub::changed post refreshes; before this, changes are shown nowhere.
weft::Result<void> MenuService::setup(const shell::AppHandle& app) {
  hub_->attach(app);
  return {};
}

// Installs `menu` as the window's bar and makes the bar follow later changes. When the window is
// gone, it forgets the window's record and returns false.
bool MenuService::show_menu_bar(const shell::AppHandle& app, const std::string& label, std::shared_ptr<MenuEntry> menu) {
  uint64_t old_view = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = menu_bars_.find(label);
    if (it != menu_bars_.end()) old_view = it->second.view;
  }
  // The previous menu's view is dropped first, so its refresh no longer redraws this window.
  if (old_view) hub_->remove_view(old_view);

  auto node = hub_->node_of(menu);
  const bool found = app->with_window(label, [&](shell::WindowRecord& record) { menus_->set_menu_bar(*record.window, &node); });
  if (!found) {
    std::lock_guard lock(mutex_);
    menu_bars_.erase(label);
    return false;
  }
  // Kept current: rebuilt after every change of any menu while the window lives.
  const uint64_t view = hub_->add_view([this, weak_app = std::weak_ptr<shell::App>(app), label,
                                        weak_menu = std::weak_ptr<MenuEntry>(menu)] {
    // The refresh captures `this`, so the service must outlive the hub's views. A refresh that
    // runs after the app or the menu is gone does nothing; the menu stays alive through menu_bars_
    // while it is the bar.
    auto app = weak_app.lock();
    auto menu = weak_menu.lock();
    if (!app || !menu) return;
    auto node = hub_->node_of(menu);
    app->with_window(label, [&](shell::WindowRecord& record) { menus_->set_menu_bar(*record.window, &node); });
  });
  std::lock_guard lock(mutex_);
  auto& bar = menu_bars_[label];
  // The `own` flag keeps its previous value; callers set it.
  bar.menu = std::move(menu);
  bar.view = view;
  return true;
}

// Returns false for commands it doesn't know, leaving them unanswered here; every known command is
// answered, directly or from the loop.
bool MenuService::handle_command(const shell::AppHandle& app, CommandInvocation& invocation) {
  static constexpr std::string_view kCommands[] = {
      "new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
      "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
      "text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"};
  const std::string& command = invocation.command;
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) return false;

  // Roles of the macOS menu bar: the arguments are read as for every command, then nothing is
  // left to do on this desktop.
  if (command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") {
    auto rid = bridge::read_argument(invocation, "rid", bridge::to_u32_value);
    if (!rid) invocation.reply.reject_text(rid.error().message);
    else invocation.reply.resolve(json(nullptr));
    return true;
  }
  // Every other command works in the caller's webview resource table, and is rejected without one.
  auto tables = shell::caller_resources(*app, invocation);
  if (!tables) {
    invocation.reply.reject_text("webview not found");
    return true;
  }
  Private call{*this, app, invocation, *tables->webview};
  // A command not matched by the earlier branches falls through to property(), which handles the
  // item-property commands.
  if (command == "new") call.create();
  else if (command == "create_default") invocation.reply.resolve(added(*tables->webview, default_menu(app, *hub_, hub_)));
  else if (command == "append" || command == "prepend" || command == "insert") call.add_items(command);
  else if (command == "remove") call.remove();
  else if (command == "remove_at") call.remove_at();
  else if (command == "items") call.items();
  else if (command == "get") call.get();
  else if (command == "popup") call.popup();
  else if (command == "set_as_window_menu") call.set_as_window_menu();
  else if (command == "set_as_app_menu") call.set_as_app_menu();
  else call.property();
  return true;
}

}  // namespace weft::menu_tray
