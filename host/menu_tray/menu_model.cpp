/*
 * Keeps the tree of menus and items that pages build, and turns it into platform menu nodes. Each
 * MenuEntry guards its own properties with its own mutex. Changes to the tree's shape run under
 * the hub's shared structure lock and keep two totals on each menu: how many entries lie below it
 * and how many levels deep it goes. holders() walks the weak back-links from an entry to every
 * menu above it, so insert and the removals can adjust those totals, and can refuse a cycle or an
 * overflow before anything changes. Each change calls MenuHub::changed, which posts one coalesced
 * refresh of all registered views to the app's loop. node_of snapshots an entry into a platform
 * node whose activation delivers the item's id through MenuChannels.
 */
#include "menu_tray/menu_model.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace weft::menu_tray {

namespace {

// Names of ItemKind in enum order. item_kind_text indexes this array by the enum's value, and
// item_kind_from_text casts a found index back to the enum, so the two must stay in the same
// order.
constexpr std::string_view kKindTexts[] = {"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};
// Names of PredefinedKind in the enum's order; predefined_kind_from_text casts the matching index
// straight to the enum.
constexpr std::string_view kPredefinedTexts[] = {
    "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo", "Minimize", "Maximize",
    "Fullscreen", "Hide", "HideOthers", "ShowAll", "CloseWindow", "Quit", "About", "Services"};

// Builds the error text for a name not in `names`: "Foo" against {"Menu", "MenuItem"} gives
// "unknown variant `Foo`, expected one of `Menu`, `MenuItem`".
template <size_t N>
std::string unknown_variant(std::string_view text, const std::string_view (&names)[N]) {
  std::string message = "unknown variant `" + std::string(text) + "`, expected one of ";
  // The first name gets only an opening backquote; every later one is preceded by a comma and a
  // space.
  for (size_t i = 0; i < N; ++i) message += (i ? ", `" : "`") + std::string(names[i]) + "`";
  return message;
}

// Caption used when a predefined item has no text of its own; the separator gets an empty one.
std::string standard_label(PredefinedKind kind, const std::optional<AboutMetadata>& about) {
  switch (kind) {
    case PredefinedKind::Separator: return "";
    case PredefinedKind::Copy: return "&Copy";
    case PredefinedKind::Cut: return "Cu&t";
    case PredefinedKind::Paste: return "&Paste";
    case PredefinedKind::SelectAll: return "Select &All";
    case PredefinedKind::Undo: return "&Undo";
    case PredefinedKind::Redo: return "&Redo";
    case PredefinedKind::Minimize: return "&Minimize";
    case PredefinedKind::Maximize: return "Ma&ximize";
    case PredefinedKind::Fullscreen: return "Toggle &Full Screen";
    case PredefinedKind::Hide: return "&Hide";
    case PredefinedKind::HideOthers: return "Hide &Others";
    case PredefinedKind::ShowAll: return "Show &All";
    case PredefinedKind::CloseWindow: return "C&lose Window";
    case PredefinedKind::Quit: return "&Quit";
    case PredefinedKind::About:
      // Only About depends on the metadata: a name "Editor" gives "&About Editor", and missing
      // metadata or a missing name gives "&About".
      return about && about->name ? "&About " + *about->name : std::string("&About");
    case PredefinedKind::Services: return "Services";
  }
  return "";
}

// Platform action for a predefined item. Separator, HideOthers, ShowAll, Services and Quit get
// None; Quit's exit is done by the activation callback in node_of instead.
platform::StandardAction standard_action(PredefinedKind kind) {
  using platform::StandardAction;
  switch (kind) {
    case PredefinedKind::Copy: return StandardAction::Copy;
    case PredefinedKind::Cut: return StandardAction::Cut;
    case PredefinedKind::Paste: return StandardAction::Paste;
    case PredefinedKind::SelectAll: return StandardAction::SelectAll;
    case PredefinedKind::Undo: return StandardAction::Undo;
    case PredefinedKind::Redo: return StandardAction::Redo;
    case PredefinedKind::Minimize: return StandardAction::Minimize;
    case PredefinedKind::Maximize: return StandardAction::Maximize;
    case PredefinedKind::Fullscreen: return StandardAction::Fullscreen;
    case PredefinedKind::Hide: return StandardAction::Hide;
    case PredefinedKind::CloseWindow: return StandardAction::CloseWindow;
    case PredefinedKind::About: return StandardAction::About;
    // Quit is the application's own; the macOS roles have nothing to do here.
    default: return StandardAction::None;
  }
}

// Copies the metadata into the platform's About record; a field left unset in the metadata keeps
// the record's default value.
platform::AboutInfo about_info(const AboutMetadata& about) {
  platform::AboutInfo info;
  auto take = [](const std::optional<std::string>& from, std::string& to) {
    if (from) to = *from;
  };
  take(about.name, info.name);
  take(about.version, info.version);
  take(about.short_version, info.short_version);
  take(about.comments, info.comments);
  take(about.copyright, info.copyright);
  take(about.license, info.license);
  take(about.website, info.website);
  take(about.website_label, info.website_label);
  take(about.credits, info.credits);
  if (about.authors) info.authors = *about.authors;
  // The About icon goes through owned_image at full size, unlike item icons, which node_of shrinks
  // with menu_icon_image.
  if (about.icon) info.icon = owned_image(*about.icon);
  return info;
}

}  // namespace

// No range check: `kind` must be one of the enum's declared values.
std::string_view item_kind_text(ItemKind kind) { return kKindTexts[static_cast<size_t>(kind)]; }

// Linear search over the names; a miss fails with the full list of accepted names.
weft::Result<ItemKind> item_kind_from_text(std::string_view text) {
  for (size_t i = 0; i < std::size(kKindTexts); ++i)
    if (kKindTexts[i] == text) return static_cast<ItemKind>(i);
  return weft::fail(unknown_variant(text, kKindTexts));
}

weft::Result<PredefinedKind> predefined_kind_from_text(std::string_view text) {
  for (size_t i = 0; i < std::size(kPredefinedTexts); ++i)
    if (kPredefinedTexts[i] == text) return static_cast<PredefinedKind>(i);
  return weft::fail(unknown_variant(text, kPredefinedTexts));
}

platform::OwnedImage owned_image(const image::ImageResource& image) {
  return {image.rgba(), image.width(), image.height()};
}

// Shrinks a picture whose longer side exceeds kMenuIconPixels to fit that size, keeping its
// proportions, by nearest-neighbour sampling; smaller pictures pass through unchanged.
platform::OwnedImage menu_icon_image(const image::ImageResource& image) {
  // Every node of every menu built gets its own copy, so a large picture shared by many items
  // would be copied whole many times over, only to be drawn at menu size.
  const uint32_t width = image.width(), height = image.height();
  // A zero width or height is passed through, which also keeps the scale below from dividing by
  // zero.
  if ((width <= kMenuIconPixels && height <= kMenuIconPixels) || width == 0 || height == 0) return owned_image(image);
  // The scale is set by the longer side: with kMenuIconPixels at 16, a 64x32 picture gets 0.25 and
  // becomes 16x8.
  const double scale = double(kMenuIconPixels) / std::max(width, height);
  // The floor of 1 keeps a very thin picture visible: 1000x1 scaled to 16 wide would otherwise
  // round its height down to 0.
  const uint32_t to_width = std::max<uint32_t>(1, uint32_t(width * scale));
  const uint32_t to_height = std::max<uint32_t>(1, uint32_t(height * scale));
  platform::OwnedImage small{std::vector<uint8_t>(size_t(to_width) * to_height * 4), to_width, to_height};
  const auto& from = image.rgba();
  for (uint32_t y = 0; y < to_height; ++y) {
    // Each target pixel takes the source pixel under its centre. At scale 0.25, row 0 reads source
    // row 2 and row 1 reads row 6; the min keeps rounding from running past the last row.
    const size_t source_y = std::min<size_t>(height - 1, size_t((y + 0.5) / scale));
    for (uint32_t x = 0; x < to_width; ++x) {
      const size_t source_x = std::min<size_t>(width - 1, size_t((x + 0.5) / scale));
      const size_t at = (source_y * width + source_x) * 4;
      // A buffer shorter than width*height*4 leaves this target pixel at its zero initial value
      // instead of reading past the end.
      if (at + 4 > from.size()) continue;
      std::copy_n(from.begin() + std::ptrdiff_t(at), 4, small.rgba.begin() + std::ptrdiff_t((size_t(y) * to_width + x) * 4));
    }
  }
  return small;
}

// These reasons are worded from the limits, so their text follows any change to the constants.
std::string too_many_entries_reason() {
  return "a menu cannot hold more than " + std::to_string(kMaxMenuEntries) + " entries on all its levels together";
}
std::string too_long_text_reason() {
  return "a menu item's text cannot be longer than " + std::to_string(kMaxMenuTextBytes) + " bytes";
}
// Its exact text is compared by menu_payloads and menu_service to tell a depth failure from other
// errors, so it must be produced only through this function.
std::string too_deep_reason() {
  return "a menu cannot be nested more than " + std::to_string(kMaxMenuDepth) + " levels deep";
}

// A container starts one level deep and a leaf at zero, the same values update_after_removal gives
// an empty menu and a leaf.
MenuEntry::MenuEntry(ItemKind kind, std::string id, std::shared_ptr<MenuHub> hub)
    : kind_(kind), id_(std::move(id)), hub_(std::move(hub)), depth_(is_container() ? 1 : 0) {}

// One mutex per hub, shared by every entry made with it, so insert and the removals on any entries
// of that hub run one at a time.
std::mutex& MenuEntry::structure() const { return hub_->structure(); }

// Entries made without a hub skip notification.
void MenuEntry::changed() const {
  if (hub_) hub_->changed();
}

std::string MenuEntry::text() const {
  std::lock_guard lock(mutex_);
  // An empty text on a predefined item means no custom caption, so the standard label is computed
  // on each read from the current About metadata.
  if (kind_ == ItemKind::Predefined && text_.empty()) return standard_label(predefined_, about_);
  return text_;
}
// Each setter updates under the entry's mutex and releases it before notifying, so the hub's lock
// is not taken while this entry's lock is held.
void MenuEntry::set_text(std::string text) {
  {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  changed();
}
bool MenuEntry::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}
void MenuEntry::set_enabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }
  changed();
}
bool MenuEntry::checked() const {
  std::lock_guard lock(mutex_);
  return checked_;
}
void MenuEntry::set_checked(bool checked) {
  {
    std::lock_guard lock(mutex_);
    checked_ = checked;
  }
  changed();
}
std::optional<platform::MenuAccelerator> MenuEntry::accelerator() const {
  std::lock_guard lock(mutex_);
  return accelerator_;
}
void MenuEntry::set_accelerator(std::optional<platform::MenuAccelerator> accelerator) {
  {
    std::lock_guard lock(mutex_);
    accelerator_ = std::move(accelerator);
  }
  changed();
}
std::optional<MenuIcon> MenuEntry::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}
void MenuEntry::set_icon(std::optional<MenuIcon> icon) {
  {
    std::lock_guard lock(mutex_);
    icon_ = std::move(icon);
  }
  changed();
}
// Unlike the other setters, this does not call changed(); a change made while the entry is shown
// appears only with the next refresh.
void MenuEntry::set_predefined(PredefinedKind kind, std::optional<AboutMetadata> about) {
  std::lock_guard lock(mutex_);
  predefined_ = kind;
  about_ = std::move(about);
}
std::optional<AboutMetadata> MenuEntry::about() const {
  std::lock_guard lock(mutex_);
  return about_;
}

// Returns a copy of the child list, so callers can walk it without holding the entry's lock.
std::vector<std::shared_ptr<MenuEntry>> MenuEntry::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

// A menu above an entry: how many places below it hold the entry, and the most levels between.
struct MenuEntry::Holder {
  std::shared_ptr<MenuEntry> menu;
  // Number of paths from this menu down to the entry: an entry reachable through two submenus that
  // are both in the menu counts 2.
  size_t places = 0;
  // Most levels from this menu down to the entry; the entry itself has 0.
  size_t levels = 0;
};

// Lists the entry itself first, then each menu above it, with every menu placed before all menus
// that hold it. Callers hold the structure lock, since held_by_ is read here without the entry's
// mutex.
std::vector<MenuEntry::Holder> MenuEntry::holders() {
  // Depth first up the holders, without recursion; a menu's place in the order comes after every
  // menu above it, so the order reversed puts each menu before those that hold it.
  struct Frame {
    std::shared_ptr<MenuEntry> entry;
    size_t next = 0;
  };
  std::vector<std::shared_ptr<MenuEntry>> order;
  // `seen` keeps a menu reachable by several paths from being walked twice.
  std::unordered_set<MenuEntry*> seen{this};
  std::vector<Frame> stack{{shared_from_this()}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    // Visits the next live holder of the top frame; a frame whose holders are all done is emitted,
    // so each menu lands after every menu above it.
    if (top.next < top.entry->held_by_.size()) {
      auto holder = top.entry->held_by_[top.next++].lock();
      if (holder && seen.insert(holder.get()).second) stack.push_back({std::move(holder)});
      continue;
    }
    order.push_back(std::move(top.entry));
    stack.pop_back();
  }
  // The entry itself was emitted last, so after the reversal it is at the front, where places
  // starts at 1.
  std::reverse(order.begin(), order.end());

  std::vector<Holder> above;
  std::unordered_map<MenuEntry*, size_t> index;
  above.reserve(order.size());
  for (auto& menu : order) {
    index.emplace(menu.get(), above.size());
    above.push_back({std::move(menu)});
  }
  // Counts are pushed upward; a menu's values are final before its turn because every menu it
  // holds comes earlier. For E held by A and B, both held by R: places are A=1, B=1, R=2, and
  // levels are A=1, B=1, R=2.
  above.front().places = 1;
  for (size_t i = 0; i < above.size(); ++i) {
    for (const auto& weak : above[i].menu->held_by_) {
      auto holder = weak.lock();
      if (!holder) continue;
      // at() cannot miss: every live holder reached here was added to `order` by the walk above.
      Holder& up = above[index.at(holder.get())];
      up.places += above[i].places;
      up.levels = std::max(up.levels, above[i].levels + 1);
    }
  }
  return above;
}

// Adds `items` at `position`, clamped to the end, after checking every limit on the whole tree
// above, so a refused insert changes nothing.
weft::Result<void> MenuEntry::insert(size_t position, const std::vector<std::shared_ptr<MenuEntry>>& items) {
  {
    std::lock_guard structure_lock(structure());
    // `above` includes this menu, so inserting a menu into itself is refused by the same loop that
    // refuses inserting one of its holders, which would make a cycle.
    auto above = holders();
    for (const auto& item : items)
      for (const auto& holder : above)
        if (holder.menu == item) return weft::fail("a menu cannot be put inside itself");
    // `added` counts each item plus everything inside it, and an item listed twice counts twice;
    // the early check stops the sum as soon as it passes the limit.
    size_t added = 0, deepest = 0;
    for (const auto& item : items) {
      added += 1 + item->entry_count_;
      deepest = std::max(deepest, item->depth_);
      if (added > kMaxMenuEntries) return weft::fail(too_many_entries_reason());
    }
    for (const auto& holder : above) {
      // Each holder gains `added` once per path down to this menu. Its new depth is its levels
      // above this menu, plus one for this menu's children, plus the deepest item: a submenu of
      // depth 1 put into a top menu (levels 0) makes it 2 deep.
      if (holder.menu->entry_count_ + holder.places * added > kMaxMenuEntries) return weft::fail(too_many_entries_reason());
      if (holder.levels + 1 + deepest > kMaxMenuDepth) return weft::fail(too_deep_reason());
    }
    {
      std::lock_guard lock(mutex_);
      // Clamping lets callers pass SIZE_MAX to append.
      position = std::min(position, items_.size());
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
    }
    for (const auto& item : items) {
      // Expired back-links are pruned here as they build up. One link is kept per placement, so an
      // item put twice into this menu has two, and holders() counts them as two places.
      std::erase_if(item->held_by_, [](const auto& weak) { return weak.expired(); });
      item->held_by_.push_back(weak_from_this());
    }
    // The totals change only after every check has passed and the children are in place.
    for (const auto& holder : above) {
      holder.menu->entry_count_ += holder.places * added;
      holder.menu->depth_ = std::max(holder.menu->depth_, holder.levels + 1 + deepest);
    }
  }
  // Notified after the structure lock is released.
  changed();
  return {};
}

// Drops one back-link to `container`, so an item placed several times in it keeps the rest,
// matching the one place removed.
void MenuEntry::forget_holder(MenuEntry* container) {
  auto it = std::find_if(held_by_.begin(), held_by_.end(), [&](const auto& weak) { return weak.lock().get() == container; });
  if (it != held_by_.end()) held_by_.erase(it);
}

// Called on the menu that lost an item, under the structure lock and after the item's back-link is
// gone. Each menu above loses `removed_entries` per path, floored at zero, and its depth is
// recomputed from its current children, because the removed branch may have been the deepest.
void MenuEntry::update_after_removal(size_t removed_entries) {
  auto above = holders();
  for (const auto& holder : above) {
    MenuEntry& menu = *holder.menu;
    menu.entry_count_ -= std::min(menu.entry_count_, holder.places * removed_entries);
    // Each menu comes after the menus it holds, whose depth is current by then.
    size_t deepest = 0;
    for (const auto& item : menu.items()) deepest = std::max(deepest, item->depth_);
    // A menu with no children, or with only leaves, ends up 1 deep, like a new container.
    menu.depth_ = 1 + deepest;
  }
}

// Removes the first place where `item` itself (compared by address) is a child of this menu; an
// item held more than once stays in its other places.
weft::Result<void> MenuEntry::remove(const MenuEntry& item) {
  {
    std::lock_guard structure_lock(structure());
    std::shared_ptr<MenuEntry> removed;
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& held) { return held.get() == &item; });
      if (it == items_.end()) return weft::fail("This menu item is not a child of this `Menu` or `Submenu`");
      // Kept alive past the erase, so forget_holder can still reach the item after the list drops
      // its reference.
      removed = *it;
      items_.erase(it);
    }
    removed->forget_holder(this);
    // One for the item itself, plus everything inside it.
    update_after_removal(1 + removed->entry_count_);
  }
  changed();
  return {};
}

// An out-of-range position returns null without changing anything or notifying; otherwise the
// removed entry goes back to the caller.
std::shared_ptr<MenuEntry> MenuEntry::remove_at(size_t position) {
  std::shared_ptr<MenuEntry> removed;
  {
    std::lock_guard structure_lock(structure());
    {
      std::lock_guard lock(mutex_);
      if (position >= items_.size()) return nullptr;
      removed = items_[position];
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    }
    removed->forget_holder(this);
    update_after_removal(1 + removed->entry_count_);
  }
  changed();
  return removed;
}

// The menu it is called on is not compared itself; with duplicate ids, the first match in
// depth-first child order wins.
std::shared_ptr<MenuEntry> MenuEntry::find(std::string_view id) const {
  // A menu's own items first, then inside each of its submenus in turn, without recursion; a
  // submenu held in several places is searched once.
  std::vector<std::shared_ptr<const MenuEntry>> pending{shared_from_this()};
  std::unordered_set<const MenuEntry*> searched{this};
  while (!pending.empty()) {
    const auto menu = std::move(pending.back());
    pending.pop_back();
    const auto held = menu->items();
    for (const auto& item : held)
      if (item->id() == id) return item;
    // Submenus are pushed in reverse, so the first one is popped next and child order is kept.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      if ((*it)->is_container() && searched.insert(it->get()).second) pending.push_back(*it);
  }
  return nullptr;
}

// Binds an item id to the channel its activations go to, replacing any earlier one.
void MenuChannels::set(const std::string& id, std::shared_ptr<bridge::Channel> channel) {
  // `replaced` is declared before the lock, so the old channel is destroyed only after the lock is
  // released.
  std::shared_ptr<bridge::Channel> replaced;
  std::lock_guard lock(mutex_);
  auto& slot = channels_[id];
  replaced = std::move(slot);
  slot = std::move(channel);
}

// Sends the item's id, as a JSON string, to the channel bound to it; an id with no channel, or a
// null one, is ignored.
void MenuChannels::deliver(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(id);
  if (it == channels_.end() || !it->second) return;
  (void)it->second->send_json(nlohmann::json(id));  // a page that is gone gets nothing
}

// Ids come from an atomic counter as decimal text, so concurrent callers get distinct numbers.
std::string MenuHub::next_id() { return std::to_string(next_id_.fetch_add(1)); }

// Until an app is attached, changed() posts nothing.
void MenuHub::attach(std::weak_ptr<shell::App> app) {
  std::lock_guard lock(mutex_);
  app_ = std::move(app);
}

// Each view is a refresh callback kept until remove_view; the returned number is its key.
uint64_t MenuHub::add_view(std::function<void()> refresh) {
  std::lock_guard lock(mutex_);
  const uint64_t view = next_view_++;
  views_.emplace(view, std::move(refresh));
  return view;
}

void MenuHub::remove_view(uint64_t view) {
  std::lock_guard lock(mutex_);
  views_.erase(view);
}

// At most one refresh is queued at a time, and further changes before it runs are folded into it.
// With no views, or no live app, nothing is queued.
void MenuHub::changed() {
  std::shared_ptr<shell::App> app;
  {
    std::lock_guard lock(mutex_);
    if (refresh_pending_ || views_.empty()) return;
    app = app_.lock();
    if (!app) return;
    refresh_pending_ = true;
  }
  // Later, not now: a change can come from an item's own activation, while its menu still stands.
  app->loop().post([weak = weak_from_this()] {
    auto hub = weak.lock();
    if (!hub) return;
    std::vector<std::function<void()>> views;
    {
      std::lock_guard lock(hub->mutex_);
      // Cleared before the callbacks run, so a change made during a refresh queues another one.
      hub->refresh_pending_ = false;
      // The callbacks are copied and run outside the hub's lock, so a refresh may itself add or
      // remove views or report changes.
      for (const auto& [_, refresh] : hub->views_) views.push_back(refresh);
    }
    for (const auto& refresh : views) refresh();
  });
}

// Builds a platform node from the entry and, for menus, from all their children recursively. Each
// property is read under its own lock; later changes reach the node only through another refresh.
platform::MenuNode MenuHub::node_of(const std::shared_ptr<MenuEntry>& entry) {
  platform::MenuNode node;
  const ItemKind kind = entry->kind();
  node.label = entry->text();
  node.enabled = entry->enabled();
  node.accelerator = entry->accelerator();
  switch (kind) {
    case ItemKind::Menu:
    case ItemKind::Submenu:
      node.role = platform::MenuNodeRole::Submenu;
      for (const auto& item : entry->items()) node.children.push_back(node_of(item));
      break;
    case ItemKind::Check:
      node.role = platform::MenuNodeRole::Check;
      node.checked = entry->checked();
      break;
    case ItemKind::Icon:
      // Only image icons are drawn, scaled to menu size; a native icon name gives no picture.
      if (auto icon = entry->icon())
        if (auto* pixels = std::get_if<std::shared_ptr<const image::ImageResource>>(&*icon); pixels && *pixels)
          node.icon = menu_icon_image(**pixels);
      break;
    case ItemKind::Predefined:
      if (entry->predefined() == PredefinedKind::Separator) node.role = platform::MenuNodeRole::Separator;
      node.action = standard_action(entry->predefined());
      // An About item always carries an About record, empty when the item has no metadata.
      if (auto about = entry->about(); about && entry->predefined() == PredefinedKind::About)
        node.about = about_info(*about);
      else if (entry->predefined() == PredefinedKind::About)
        node.about = platform::AboutInfo{};
      break;
    case ItemKind::MenuItem:
      break;
  }
  // Holds only weak references, so a node the platform keeps after the entry or hub is gone does
  // nothing when chosen.
  node.activated = [weak_entry = std::weak_ptr<MenuEntry>(entry), weak_hub = weak_from_this()] {
    auto item = weak_entry.lock();
    auto hub = weak_hub.lock();
    // A disabled item is not chosen, whichever road the choice came by (a host may send a click
    // for any entry it was shown, and the page may have disabled it since).
    if (!item || !hub || !item->enabled()) return;
    // Toggled before the id is delivered, so a page that reads the state in its handler sees the
    // new value.
    if (item->kind() == ItemKind::Check) item->set_checked(!item->checked());
    hub->channels().deliver(item->id());
    // Quit has no platform action: the page's channel hears of it first, then the app is asked to
    // exit with code 0.
    if (item->kind() == ItemKind::Predefined && item->predefined() == PredefinedKind::Quit) {
      std::shared_ptr<shell::App> app;
      {
        std::lock_guard lock(hub->mutex_);
        app = hub->app_.lock();
      }
      if (app) app->request_exit(0);
    }
  };
  return node;
}

}  // namespace weft::menu_tray
