#pragma once
// Menus and menu items as pages make them: resources of a web view's table, shared by every menu
// that holds them, turned into platform menu trees whenever they are shown.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "bridge/channel.hpp"
#include "image/image_resource.hpp"
#include "shell/app.hpp"
#include "platform/menu.hpp"
#include "shell/resource_table.hpp"

namespace weft::menu_tray {

enum class ItemKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

std::string_view item_kind_text(ItemKind kind);
// "unknown variant `X`, expected one of `Menu`, ..." for a text that names no kind.
weft::Result<ItemKind> item_kind_from_text(std::string_view text);

enum class PredefinedKind {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, HideOthers, ShowAll,
  CloseWindow, Quit, About, Services,
};

weft::Result<PredefinedKind> predefined_kind_from_text(std::string_view text);

struct AboutMetadata {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website, website_label,
      credits;
  std::optional<std::vector<std::string>> authors;
  std::shared_ptr<const image::ImageResource> icon;
};

// A macOS image name (shown as nothing here) or pixels.
struct NativeIconName {
  std::string name;
};
using MenuIcon = std::variant<NativeIconName, std::shared_ptr<const image::ImageResource>>;

class MenuHub;

// How far menus may grow. A native menu is built whole, an entry held in two places twice over
// (a thousand entries keep the main loop about half a second on this desktop's menus), and a
// tray icon's menu travels to the notification host as one D-Bus message, in which every
// level of the menu takes three of the 64 containers that a message may nest. So a menu may hold
// at most kMaxMenuEntries entries on all its levels together (an item counts once for every
// place it is held in) and be nested at most kMaxMenuDepth levels deep (a menu of plain items is
// one level). Both are checked whenever items are put into a menu, for every menu that holds it
// on any level, so that no menu beyond them exists anywhere and no walk over a menu goes deeper.
inline constexpr size_t kMaxMenuEntries = 1000;
inline constexpr size_t kMaxMenuDepth = 16;

// The longest text of a menu or item. Every caption is laid out whole when its menu is built (a
// caption of a megabyte held the main loop over a second, one of 150 MB for minutes) and sent
// with every layout of a tray menu; a thousand captions of this length stay cheap in both.
inline constexpr size_t kMaxMenuTextBytes = 1024;

// The reasons of those refusals (the menu service puts "menu error: " before them).
std::string too_many_entries_reason();
std::string too_deep_reason();
std::string too_long_text_reason();

// A menu or a menu item. Containers (Menu, Submenu) hold their items; an item may sit in several
// containers at once. Changes are announced to the hub, which refreshes what is on screen.
class MenuEntry final : public shell::Resource, public std::enable_shared_from_this<MenuEntry> {
 public:
  MenuEntry(ItemKind kind, std::string id, std::shared_ptr<MenuHub> hub);

  ItemKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  bool is_container() const { return kind_ == ItemKind::Menu || kind_ == ItemKind::Submenu; }

  std::string text() const;
  void set_text(std::string text);
  bool enabled() const;
  void set_enabled(bool enabled);
  bool checked() const;
  void set_checked(bool checked);
  std::optional<platform::MenuAccelerator> accelerator() const;
  void set_accelerator(std::optional<platform::MenuAccelerator> accelerator);
  std::optional<MenuIcon> icon() const;
  void set_icon(std::optional<MenuIcon> icon);
  PredefinedKind predefined() const { return predefined_; }
  void set_predefined(PredefinedKind kind, std::optional<AboutMetadata> about);
  std::optional<AboutMetadata> about() const;

  // Containers only.
  std::vector<std::shared_ptr<MenuEntry>> items() const;
  // Inserts from `position` on (the end when past it). Refused when an item is this container
  // or holds it, since a menu inside itself has no end, and when this container or any menu that
  // holds it would pass kMaxMenuEntries or kMaxMenuDepth. The entry must have been made shared.
  weft::Result<void> insert(size_t position, const std::vector<std::shared_ptr<MenuEntry>>& items);
  weft::Result<void> remove(const MenuEntry& item);
  std::shared_ptr<MenuEntry> remove_at(size_t position);
  // The item with that menu id, among the items and then inside submenus (each submenu searched
  // once, however often it is held).
  std::shared_ptr<MenuEntry> find(std::string_view id) const;

 private:
  struct Holder;
  void changed() const;
  std::mutex& structure() const;
  // The menus that hold this entry on any level, this entry first and each before the menus
  // that hold it. Structure lock held.
  std::vector<Holder> holders();
  // Takes one place of this entry out of `container`'s items' holders and updates the counts
  // of every menu above. Structure lock held.
  void forget_holder(MenuEntry* container);
  void update_after_removal(size_t removed_entries);

  const ItemKind kind_;
  const std::string id_;
  const std::shared_ptr<MenuHub> hub_;
  PredefinedKind predefined_ = PredefinedKind::Separator;

  mutable std::mutex mutex_;  // guards the fields below
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<platform::MenuAccelerator> accelerator_;
  std::optional<MenuIcon> icon_;
  std::optional<AboutMetadata> about_;
  std::vector<std::shared_ptr<MenuEntry>> items_;

  // Guarded by the hub's structure lock, which every change of any menu's items holds.
  std::vector<std::weak_ptr<MenuEntry>> held_by_;  // one for every place this entry is held in
  size_t entry_count_ = 0;  // entries on all levels below, each counted for every place it is held in
  size_t depth_ = 0;        // levels: 0 for an item, 1 + the deepest item's for a menu or submenu
};

// The menu channels: menu id → the page channel that gets the events of the item with that id.
// A later registration under an id replaces the earlier one.
class MenuChannels {
 public:
  void set(const std::string& id, std::shared_ptr<bridge::Channel> channel);
  // Sends the id, as a JSON text, through its channel; nothing when none is registered.
  void deliver(const std::string& id);

 private:
  std::mutex mutex_;  // guards channels_, held while a channel is found and sent to
  std::map<std::string, std::shared_ptr<bridge::Channel>> channels_;
};

// What the menu and tray services share: the channels, the ids the toolkit makes, and the places
// where menus are on screen (menu bars, tray icons), refreshed after a change.
class MenuHub : public std::enable_shared_from_this<MenuHub> {
 public:
  MenuChannels& channels() { return channels_; }
  // "1", "2", … for items that pages make without an id.
  std::string next_id();

  // Called at setup: the application whose loop refreshes run on and whose exit the Quit item asks for.
  void attach(std::weak_ptr<shell::App> app);

  // A place that shows menus; `refresh` runs on the main thread after every change.
  uint64_t add_view(std::function<void()> refresh);
  void remove_view(uint64_t view);
  // Schedules one refresh of every view (changes made in one go refresh once).
  void changed();

  // The platform tree of a menu or item, whose items deliver to the channels when chosen (an
  // item that is disabled when chosen delivers nothing).
  platform::MenuNode node_of(const std::shared_ptr<MenuEntry>& entry);

  // Held while the items of any menu change, so that the bounds and the check against a menu
  // inside itself see every menu as it is.
  std::mutex& structure() { return structure_mutex_; }

 private:
  MenuChannels channels_;
  std::mutex structure_mutex_;
  std::atomic<uint64_t> next_id_{1};
  std::mutex mutex_;  // guards the fields below
  std::weak_ptr<shell::App> app_;
  uint64_t next_view_ = 1;
  std::map<uint64_t, std::function<void()>> views_;
  bool refresh_pending_ = false;
};

// A copy of an image resource's pixels for the platform.
platform::OwnedImage owned_image(const image::ImageResource& image);

// The largest side of a menu item's icon as menus are handed to the platform, which draws them
// at 16 pixels: a larger picture is sampled down to this, keeping its proportions.
inline constexpr uint32_t kMenuIconPixels = 64;
platform::OwnedImage menu_icon_image(const image::ImageResource& image);

}  // namespace weft::menu_tray
