/*
 * Serves the page's tray commands: creating tray icons, finding or removing them by id, and
 * changing an icon's image, menu, texts and flags. handle_command accepts only its listed
 * commands, finds the caller's webview resource table, then sends "new" to create and every other
 * command to a Call helper's by_id or setter. create reads and checks the options, builds a
 * platform spec whose click callback forwards events over the page's channel, wraps the native
 * icon in a TrayIcon, records it in icons_ and made_ under mutex_, and replies with a handle rid
 * and the id. Each TrayIcon keeps its native menu current through a hub view, and remove_all, run
 * at application cleanup, removes every icon still alive, including those already dropped from
 * icons_.
 */
#include "menu_tray/tray_service.hpp"

#include "bridge/arguments.hpp"
#include "menu_tray/menu_payloads.hpp"
#include "shell/caller_resources.hpp"

namespace weft::menu_tray {

using nlohmann::json;
using nlohmann::ordered_json;
using shell::CommandInvocation;

namespace {

// Error text for a menu reference whose kind is neither Menu nor Submenu.
constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";

// The longest id, tooltip or title. Each travels to the notification host with every reading of
// the icon's properties; an icon whose properties no longer fit in a bus message answers no host
// and so vanishes from the notification area while the page is told all went well.
constexpr size_t kMaxTrayTextBytes = 4096;

// An absent text always passes; only the size in bytes counts, so 4096 bytes pass and 4097 fail,
// and `what` (such as "a tooltip") names the field in the message.
weft::Result<void> check_tray_text(const std::optional<std::string>& text, std::string_view what) {
  if (text && text->size() > kMaxTrayTextBytes)
    return weft::fail("tray icon error: " + std::string(what) + " cannot be longer than " +
                         std::to_string(kMaxTrayTextBytes) + " bytes");
  return {};
}

// Every field is optional so that an absent key stays distinct from false or empty; create applies
// only the fields that are present.
struct TrayOptions {
  std::optional<std::string> id, tooltip, title, temp_dir_path;
  std::optional<ExistingItemPayload> menu;
  std::optional<image::JsImage> icon;
  std::optional<bool> icon_as_template, menu_on_left_click, show_menu_on_left_click;
};

// A missing key and a JSON null both leave the slot empty; a failed conversion returns its error
// and also leaves the slot untouched.
template <class T>
weft::Result<void> read_field(const json& object, std::string_view key, std::optional<T>& slot,
                                 weft::Result<T> (*convert)(const json&)) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  auto value = convert(*it);
  if (!value) return std::unexpected(value.error());
  slot = std::move(*value);
  return {};
}

// Gives read_js_image the plain function shape that read_field's convert pointer takes.
weft::Result<image::JsImage> to_js_image(const json& value) { return image::read_js_image(value); }

// Null options give all-empty defaults. The braced list evaluates every read_field left to right
// before the loop runs, so all fields are converted and then the first failure in key order is
// reported.
weft::Result<TrayOptions> read_tray_options(const json& value) {
  TrayOptions options;
  if (value.is_null()) return options;
  if (!value.is_object()) return weft::fail(bridge::invalid_type(value, "struct TrayIconOptions"));
  for (auto done : {read_field(value, "id", options.id, bridge::to_string_value),
                    read_field(value, "menu", options.menu, read_item_reference),
                    read_field(value, "icon", options.icon, to_js_image),
                    read_field(value, "tooltip", options.tooltip, bridge::to_string_value),
                    read_field(value, "title", options.title, bridge::to_string_value),
                    read_field(value, "tempDirPath", options.temp_dir_path, bridge::to_string_value),
                    read_field(value, "iconAsTemplate", options.icon_as_template, bridge::to_bool_value),
                    read_field(value, "menuOnLeftClick", options.menu_on_left_click, bridge::to_bool_value),
                    read_field(value, "showMenuOnLeftClick", options.show_menu_on_left_click, bridge::to_bool_value)})
    if (!done) return std::unexpected(done.error());
  return options;
}

// A menu for an icon: [rid, "Menu" or "Submenu"] from the caller's table.
weft::Result<std::shared_ptr<MenuEntry>> tray_menu(const ExistingItemPayload& reference, shell::ResourceTable& table) {
  // The kind is checked first, so a non-menu reference gets the kind error. The stored entry must
  // then match the stated kind, so a Submenu rid sent as "Menu" fails as an invalid resource.
  if (reference.kind != ItemKind::Menu && reference.kind != ItemKind::Submenu)
    return weft::fail(std::string(kUnexpectedKind));
  auto menu = table.get_as<MenuEntry>(reference.rid);
  if (!menu || menu->kind() != reference.kind) return weft::fail(shell::invalid_resource_text(reference.rid));
  return menu;
}

std::string_view button_text(platform::MouseButton button) {
  switch (button) {
    case platform::MouseButton::Left: return "Left";
    case platform::MouseButton::Right: return "Right";
    case platform::MouseButton::Middle: return "Middle";
  }
  // Reached only for a value outside the three listed buttons.
  return "Left";
}

// The "Click" event of a tray icon. The notification area of this desktop does not tell the icon's
// rectangle, so the rectangle is the point clicked, with no size.
ordered_json click_event(const std::string& id, const platform::TrayClick& click, std::string_view state) {
  // "position" holds the coordinates as doubles, while rect's Physical position keeps their own
  // type and the size is always 0 by 0.
  ordered_json event;
  event["type"] = "Click";
  event["id"] = id;
  event["position"] = {{"x", double(click.position.x)}, {"y", double(click.position.y)}};
  ordered_json position, size;
  position["Physical"] = {{"x", click.position.x}, {"y", click.position.y}};
  size["Physical"] = {{"width", 0}, {"height", 0}};
  event["rect"] = {{"position", position}, {"size", size}};
  event["button"] = button_text(click.button);
  event["buttonState"] = state;
  return event;
}

std::optional<platform::OwnedImage> owned(const std::shared_ptr<const image::ImageResource>& image) {
  // A missing image means no icon, not an error.
  if (!image) return std::nullopt;
  return owned_image(*image);
}

}  // namespace

TrayIcon::TrayIcon(std::string id, std::shared_ptr<MenuHub> hub, std::weak_ptr<shell::App> app)
    : id_(std::move(id)), hub_(std::move(hub)), app_(std::move(app)) {}

TrayIcon::~TrayIcon() {
  // The hub view is dropped first because its callback captures this and must never run on a
  // destroyed icon.
  if (menu_view_) hub_->remove_view(menu_view_);
  // Native work belongs to the main thread.
  auto app = app_.lock();
  // Off the main thread, with the app still alive, the native icon's ownership moves into a posted
  // task so that it is released on the loop; otherwise native_ goes with the other members here.
  if (native_ && app && !app->loop().is_main_thread()) {
    app->loop().post([native = std::shared_ptr<platform::NativeTrayIcon>(std::move(native_))]() mutable { native.reset(); });
  }
}

// menu_ is kept, and menu_view_ is zeroed so that the destructor does not remove the view twice.
void TrayIcon::remove() {
  if (menu_view_) hub_->remove_view(std::exchange(menu_view_, 0));
  native_.reset();
}

// The old view goes first so that an icon never has more than one hub callback. Without native_
// the menu is only stored, and a null menu clears the native menu.
void TrayIcon::set_menu(std::shared_ptr<MenuEntry> menu) {
  if (menu_view_) hub_->remove_view(std::exchange(menu_view_, 0));
  menu_ = std::move(menu);
  if (!native_) return;
  if (!menu_) {
    native_->set_menu(std::nullopt);
    return;
  }
  native_->set_menu(hub_->node_of(menu_));
  // The icon holds its menu: it stays attached (and current) also after the page closed its id.
  menu_view_ = hub_->add_view([this] {
    if (native_ && menu_) native_->set_menu(hub_->node_of(menu_));
  });
}

TrayService::TrayService(std::shared_ptr<MenuHub> hub, std::shared_ptr<platform::Trays> trays)
    : hub_(std::move(hub)), trays_(std::move(trays)) {}

// remove_all captures this, so the service must still exist when the application runs its
// cleanups.
weft::Result<void> TrayService::setup(const shell::AppHandle& app) {
  app->add_cleanup([this] { remove_all(); });
  return {};
}

// Returns a copy taken under the lock, so callers iterate without holding mutex_.
std::vector<std::shared_ptr<TrayIcon>> TrayService::icons() const {
  std::lock_guard lock(mutex_);
  return icons_;
}

// Both lists are swapped out under the lock and the removals run outside it; the local icons
// vector holds its references until the function returns. made_ also reaches icons erased by
// remove_by_id that a page handle still keeps alive.
void TrayService::remove_all() {
  std::vector<std::shared_ptr<TrayIcon>> icons;
  std::vector<std::weak_ptr<TrayIcon>> made;
  {
    std::lock_guard lock(mutex_);
    icons.swap(icons_);
    made.swap(made_);
  }
  for (const auto& weak : made)
    if (auto icon = weak.lock()) icon->remove();
}

void TrayService::create(const shell::AppHandle& app, CommandInvocation& invocation, shell::ResourceTable& table) {
  auto reject = [&](const std::string& text) { invocation.reply.reject_text(text); };
  auto options_value = bridge::argument(invocation, "options");
  if (!options_value) return reject(options_value.error().message);
  auto options = read_tray_options(**options_value);
  if (!options) return reject(bridge::argument_error("options", invocation.command, options.error().message));
  auto channel = bridge::channel_argument(app, invocation, "handler");
  if (!channel) return reject(channel.error().message);

  // 1. The id; 2. the channel every event of the icon goes through.
  if (auto done = check_tray_text(options->id, "an id"); !done) return reject(done.error().message);
  // An explicit id is used as given, even when another icon already has it; get_by_id then finds
  // the earliest in icons_. Without one, the counter's value becomes decimal text.
  const std::string id = options->id ? *options->id : std::to_string(next_id_.fetch_add(1));
  platform::TrayIconSpec spec;
  spec.id = id;
  // 3. The menu.
  std::shared_ptr<MenuEntry> menu;
  // The menu and image are resolved before the native icon exists, so a bad reference rejects the
  // call without creating anything.
  if (options->menu) {
    auto found = tray_menu(*options->menu, table);
    if (!found) return reject(found.error().message);
    menu = *found;
  }
  // 4. The image.
  if (options->icon) {
    auto image = image::resolve_js_image(*options->icon, table);
    if (!image) return reject(image.error().message);
    spec.icon = owned(*image);
  }
  // 5. The rest, each when given.
  for (auto done : {check_tray_text(options->tooltip, "a tooltip"), check_tray_text(options->title, "a title")})
    if (!done) return reject(done.error().message);
  spec.tooltip = options->tooltip;
  spec.title = options->title;
  if (options->menu_on_left_click) spec.menu_on_left_click = *options->menu_on_left_click;
  // Applied after menuOnLeftClick, so showMenuOnLeftClick wins when both are given.
  if (options->show_menu_on_left_click) spec.menu_on_left_click = *options->show_menu_on_left_click;

  // 6. The icon itself, which joins the application's list.
  auto icon = std::make_shared<TrayIcon>(id, hub_, app);
  platform::TrayCallbacks callbacks;
  // The callback captures the id and the channel, not the icon. Each click sends a "Down" event
  // and then an "Up" event, and ignores the result of each send.
  callbacks.clicked = [id, channel = *channel](const platform::TrayClick& click) {
    // Member order matters to pages: sent as text, not through the sorted JSON type.
    for (const char* state : {"Down", "Up"})
      (void)channel->send(shell::JsonText{shell::to_json_text(click_event(id, click, state))});
  };
  auto native = trays_->create_tray_icon(std::move(spec), std::move(callbacks));
  // On failure the new TrayIcon is simply discarded and nothing is recorded.
  if (!native) return reject("tray icon error: " + native.error().message);
  // The native icon is set before the menu, because set_menu touches the native icon only when it
  // is present.
  icon->set_native(std::move(*native));
  icon->set_menu(std::move(menu));
  {
    std::lock_guard lock(mutex_);
    icons_.push_back(icon);
    made_.push_back(icon);
  }
  // 7. A handle for the page.
  invocation.reply.resolve(json::array({table.add(std::make_shared<TrayHandle>(std::move(icon))), id}));
}

// Bundles one command's service, invocation and caller table, so the setters share a single reply
// path.
struct TrayService::Call {
  TrayService& service;
  CommandInvocation& invocation;
  shell::ResourceTable& table;

  void reject(const std::string& text) { invocation.reply.reject_text(text); }
  void done() { invocation.reply.resolve(json(nullptr)); }

  // Serves both get_by_id and remove_by_id. Removal erases the icon only from icons_, not from
  // made_, and resolves null even when no icon had that id.
  void by_id() {
    auto id = bridge::read_argument(invocation, "id", bridge::to_string_value);
    if (!id) return reject(id.error().message);
    std::shared_ptr<TrayIcon> found;
    {
      std::lock_guard lock(service.mutex_);
      auto& icons = service.icons_;
      auto it = std::find_if(icons.begin(), icons.end(), [&](const auto& icon) { return icon->id() == *id; });
      if (it != icons.end()) {
        found = *it;
        if (invocation.command == "remove_by_id") icons.erase(it);
      }
    }
    if (invocation.command == "remove_by_id") {
      found.reset();  // the icon goes now unless a page still holds a handle
      return done();
    }
    // Each get_by_id adds a fresh handle, so two calls for one icon give two rids.
    invocation.reply.resolve(found ? json(table.add(std::make_shared<TrayHandle>(std::move(found)))) : json(nullptr));
  }

  void setter() {
    const std::string& command = invocation.command;
    auto rid = bridge::read_argument(invocation, "rid", bridge::to_u32_value);
    if (!rid) return reject(rid.error().message);
    // The rid must name a TrayHandle in the caller's webview table.
    auto handle = table.get_as<TrayHandle>(*rid);
    if (!handle) return reject(shell::invalid_resource_text(*rid));
    TrayIcon& icon = *handle->icon;
    // native is null after remove; the setters then still check their arguments and resolve
    // without effect, except set_menu, which still stores the menu.
    platform::NativeTrayIcon* native = icon.native();

    if (command == "set_icon") {
      auto value = bridge::optional_argument(invocation, "icon");
      if (!value) return reject(value.error().message);
      std::optional<platform::OwnedImage> picture;
      if (*value) {
        auto form = image::read_js_image(**value);
        if (!form) return reject(bridge::argument_error("icon", command, form.error().message));
        auto image = image::resolve_js_image(*form, table);
        if (!image) return reject(image.error().message);
        picture = owned(*image);
      }
      if (native) native->set_icon(std::move(picture));
    } else if (command == "set_menu") {
      auto value = bridge::optional_argument(invocation, "menu");
      if (!value) return reject(value.error().message);
      std::shared_ptr<MenuEntry> menu;
      if (*value) {
        auto reference = read_item_reference(**value);
        if (!reference) return reject(bridge::argument_error("menu", command, reference.error().message));
        auto found = tray_menu(*reference, table);
        if (!found) return reject(found.error().message);
        menu = *found;
      }
      icon.set_menu(std::move(menu));
    } else if (command == "set_tooltip" || command == "set_title") {
      // The argument key follows the command: "tooltip" or "title".
      const char* key = command == "set_tooltip" ? "tooltip" : "title";
      auto text = bridge::read_optional_argument(invocation, key, bridge::to_string_value);
      if (!text) return reject(text.error().message);
      // An absent text passes the check and is forwarded as empty, clearing the tooltip or title.
      if (auto done = check_tray_text(*text, command == "set_tooltip" ? "a tooltip" : "a title"); !done)
        return reject(done.error().message);
      if (native && command == "set_tooltip") native->set_tooltip(*text);
      else if (native) native->set_title(*text);
    } else if (command == "set_visible" || command == "set_show_menu_on_left_click" || command == "set_icon_as_template") {
      // set_show_menu_on_left_click reads its flag from "onLeft"; set_icon_as_template reads and
      // checks its flag but applies nothing.
      const char* key = command == "set_visible" ? "visible" : command == "set_icon_as_template" ? "asTemplate" : "onLeft";
      auto flag = bridge::read_argument(invocation, key, bridge::to_bool_value);
      if (!flag) return reject(flag.error().message);
      if (native && command == "set_visible") native->set_visible(*flag);
      else if (native && command == "set_show_menu_on_left_click") native->set_menu_on_left_click(*flag);
      // Template rendering is a macOS matter.
    } else {  // set_temp_dir_path: icons travel over the bus here, no files are written
      // The path is still checked as an optional string, so a wrong type rejects the call.
      auto path = bridge::read_optional_argument(invocation, "path", bridge::to_string_value);
      if (!path) return reject(path.error().message);
    }
    done();
  }
};

bool TrayService::handle_command(const shell::AppHandle& app, CommandInvocation& invocation) {
  static constexpr std::string_view kCommands[] = {
      "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};
  const std::string& command = invocation.command;
  // A command outside this list returns false, leaving it for another handler.
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) return false;
  // Every command works on the caller's webview table; without caller resources, each listed
  // command is rejected with "webview not found".
  auto tables = shell::caller_resources(*app, invocation);
  if (!tables) {
    invocation.reply.reject_text("webview not found");
    return true;
  }
  if (command == "new") {
    create(app, invocation, *tables->webview);
    return true;
  }
  Call call{*this, invocation, *tables->webview};
  if (command == "get_by_id" || command == "remove_by_id") call.by_id();
  else call.setter();
  return true;
}

}  // namespace weft::menu_tray
