/*
 * Converts the JSON arguments of window commands into typed values: sizes, positions, size limits,
 * cursor and title-bar names, resize directions, themes, attention requests, progress state,
 * effects and colours. Sizes and positions arrive as an object with exactly one member, "Physical"
 * or "Logical". read_unit_tag picks that member, and read_pair reads its two fields: through the
 * i32/u32 readers when physical, and as any number when logical. SizeArgument, PositionArgument
 * and PixelLimit keep the unit flag and become physical pixels only when to_physical is given the
 * window's scale, clamped by the bounded_* helpers. Readers report a mismatch as an error Result
 * whose message names the expected type or variant.
 */
#include "window/window_arguments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.hpp"
#include "bridge/arguments.hpp"
#include "context/color.hpp"
#include "context/window_definition.hpp"
#include "window/geometry_bounds.hpp"

namespace weft::window {

namespace {

using bridge::invalid_type;

// Any JSON number, integer or floating, is accepted. Anything else, a numeric string included,
// fails with a message naming "f64".
weft::Result<double> read_f64(const nlohmann::json& value) {
  if (!value.is_number()) return weft::fail(invalid_type(value, "f64"));
  return value.get<double>();
}

// Reading is left to bridge::to_u32_value or to_i32_value, chosen at compile time by the
// signedness of Int. The result is widened to double so physical and logical values share one
// type; every u32 and i32 value fits a double exactly.
template <class Int>
weft::Result<double> read_integer(const nlohmann::json& value, std::string_view expected) {
  auto converted = [&]() -> weft::Result<double> {
    if constexpr (std::is_unsigned_v<Int>) {
      auto v = bridge::to_u32_value(value);
      if (!v) return std::unexpected(v.error());
      return static_cast<double>(*v);
    } else {
      auto v = bridge::to_i32_value(value);
      if (!v) return std::unexpected(v.error());
      return static_cast<double>(*v);
    }
  }();
  (void)expected;
  return converted;
}

// The returned pointer points into `object` and is valid only while it lives. A missing key fails
// with "missing field `key`".
weft::Result<const nlohmann::json*> field(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return weft::fail("missing field `" + std::string(key) + "`");
  return &*it;
}

// An externally tagged value: an object of exactly one member "Physical" or "Logical".
weft::Result<std::pair<bool, const nlohmann::json*>> read_unit_tag(const nlohmann::json& value,
                                                                      std::string_view type_name) {
  // A bare "Physical" or "Logical" string names a real variant but carries no payload, so it gets
  // a different message from an unknown name.
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "Physical" || text == "Logical") return weft::fail("invalid type: unit variant, expected newtype variant");
    return weft::fail("unknown variant `" + text + "`, expected `Physical` or `Logical`");
  }
  // The size check rejects both an empty object and one with two tags, e.g.
  // {"Physical":{},"Logical":{}}.
  if (!value.is_object() || value.size() != 1) return weft::fail(invalid_type(value, "enum " + std::string(type_name)));
  const auto member = value.begin();
  const std::string& tag = member.key();
  // The bool of the pair is true for physical units; the pointer refers to the tag's payload
  // inside `value`.
  if (tag == "Physical") return std::pair{true, &member.value()};
  if (tag == "Logical") return std::pair{false, &member.value()};
  return weft::fail("unknown variant `" + tag + "`, expected `Physical` or `Logical`");
}

// Two members of a record, integers for physical values and numbers for logical ones.
weft::Result<std::pair<double, double>> read_pair(const nlohmann::json& object, bool physical, std::string_view a,
                                                     std::string_view b, bool is_signed, std::string_view type_name) {
  // Fields are read in the order a, then b, so a missing `a` is reported before anything about
  // `b`.
  if (!object.is_object()) return weft::fail(invalid_type(object, "struct " + std::string(type_name)));
  std::pair<double, double> out;
  for (auto [key, slot] : {std::pair{a, &out.first}, std::pair{b, &out.second}}) {
    auto member = field(object, key);
    if (!member) return std::unexpected(member.error());
    // Logical values take any number, e.g. {"width":800.5}. Physical values go through the integer
    // readers, signed for positions and unsigned for sizes.
    weft::Result<double> number = !physical ? read_f64(**member)
                                     : is_signed ? read_integer<int32_t>(**member, "i32")
                                                 : read_integer<uint32_t>(**member, "u32");
    if (!number) return std::unexpected(number.error());
    *slot = *number;
  }
  return out;
}

}  // namespace

// Sizes and positions are held to what the toolkit can take (window/geometry_bounds.hpp).
platform::PhysicalSize SizeArgument::to_physical(double scale) const {
  // Physical values ignore the scale. Example: a logical width of 400 at scale 1.5 becomes
  // bounded_side(600), and a physical width of 400 stays bounded_side(400).
  const double s = physical ? 1.0 : scale;
  return {bounded_side(width * s), bounded_side(height * s)};
}

platform::PhysicalPosition PositionArgument::to_physical(double scale) const {
  const double s = physical ? 1.0 : scale;
  return {bounded_coordinate(x * s), bounded_coordinate(y * s)};
}

// A single side limit, scaled the same way as SizeArgument and clamped with bounded_side.
uint32_t PixelLimit::to_physical(double scale) const { return bounded_side(physical ? value : value * scale); }

weft::Result<SizeArgument> read_size(const nlohmann::json& value) {
  auto tag = read_unit_tag(value, "Size");
  if (!tag) return std::unexpected(tag.error());
  // Width and height are read unsigned. The struct name in error messages follows the tag, e.g.
  // "PhysicalSize".
  auto pair = read_pair(*tag->second, tag->first, "width", "height", false, tag->first ? "PhysicalSize" : "LogicalSize");
  if (!pair) return std::unexpected(pair.error());
  return SizeArgument{tag->first, pair->first, pair->second};
}

weft::Result<PositionArgument> read_position(const nlohmann::json& value) {
  auto tag = read_unit_tag(value, "Position");
  if (!tag) return std::unexpected(tag.error());
  // x and y are read signed, so a physical position may be negative.
  auto pair = read_pair(*tag->second, tag->first, "x", "y", true, tag->first ? "PhysicalPosition" : "LogicalPosition");
  if (!pair) return std::unexpected(pair.error());
  return PositionArgument{tag->first, pair->first, pair->second};
}

weft::Result<SizeConstraints> read_size_constraints(const nlohmann::json& value) {
  // Only an object is accepted. Each of the four keys is optional, and a null member is treated
  // like an absent one.
  if (!value.is_object()) return weft::fail(invalid_type(value, "struct WindowSizeConstraints"));
  SizeConstraints constraints;
  for (auto [key, slot] : {std::pair{"minWidth", &constraints.min_width}, std::pair{"minHeight", &constraints.min_height},
                           std::pair{"maxWidth", &constraints.max_width}, std::pair{"maxHeight", &constraints.max_height}}) {
    // A missing or null limit leaves its slot empty, so the caller can tell "no limit" from zero.
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) continue;
    auto tag = read_unit_tag(*it, "PixelUnit");
    if (!tag) return std::unexpected(tag.error());
    // Each present limit carries its own unit tag: physical as u32, logical as any number. So
    // {"minWidth":{"Logical":300}} sets only min_width.
    auto number = tag->first ? read_integer<uint32_t>(*tag->second, "u32") : read_f64(*tag->second);
    if (!number) return std::unexpected(number.error());
    *slot = PixelLimit{tag->first, *number};
  }
  return constraints;
}

// The lookup is a case-insensitive linear scan. An unknown name falls back to Default instead of
// failing. "NotAllowed" matches "notallowed", but "not-allowed" does not and yields Default.
platform::CursorIcon cursor_icon_from_name(std::string_view name) {
  using platform::CursorIcon;
  static constexpr std::pair<std::string_view, CursorIcon> kNames[] = {
      {"default", CursorIcon::Default},       {"crosshair", CursorIcon::Crosshair},
      {"hand", CursorIcon::Hand},             {"arrow", CursorIcon::Arrow},
      {"move", CursorIcon::Move},             {"text", CursorIcon::Text},
      {"wait", CursorIcon::Wait},             {"help", CursorIcon::Help},
      {"progress", CursorIcon::Progress},     {"notallowed", CursorIcon::NotAllowed},
      {"contextmenu", CursorIcon::ContextMenu}, {"cell", CursorIcon::Cell},
      {"verticaltext", CursorIcon::VerticalText}, {"alias", CursorIcon::Alias},
      {"copy", CursorIcon::Copy},             {"nodrop", CursorIcon::NoDrop},
      {"grab", CursorIcon::Grab},             {"grabbing", CursorIcon::Grabbing},
      {"allscroll", CursorIcon::AllScroll},   {"zoomin", CursorIcon::ZoomIn},
      {"zoomout", CursorIcon::ZoomOut},       {"eresize", CursorIcon::EResize},
      {"nresize", CursorIcon::NResize},       {"neresize", CursorIcon::NeResize},
      {"nwresize", CursorIcon::NwResize},     {"sresize", CursorIcon::SResize},
      {"seresize", CursorIcon::SeResize},     {"swresize", CursorIcon::SwResize},
      {"wresize", CursorIcon::WResize},       {"ewresize", CursorIcon::EwResize},
      {"nsresize", CursorIcon::NsResize},     {"neswresize", CursorIcon::NeswResize},
      {"nwseresize", CursorIcon::NwseResize}, {"colresize", CursorIcon::ColResize},
      {"rowresize", CursorIcon::RowResize},
  };
  for (const auto& [text, icon] : kNames)
    if (weft::equal_ignoring_ascii_case(name, text)) return icon;
  return CursorIcon::Default;
}

// The match ignores case, and any other name, including an empty one, gives Visible.
TitleBarStyle title_bar_style_from_name(std::string_view name) {
  if (weft::equal_ignoring_ascii_case(name, "transparent")) return TitleBarStyle::Transparent;
  if (weft::equal_ignoring_ascii_case(name, "overlay")) return TitleBarStyle::Overlay;
  return TitleBarStyle::Visible;
}

weft::Result<platform::ResizeDirection> read_resize_direction(const nlohmann::json& value) {
  using platform::ResizeDirection;
  static constexpr std::pair<std::string_view, ResizeDirection> kNames[] = {
      {"East", ResizeDirection::East},           {"North", ResizeDirection::North},
      {"NorthEast", ResizeDirection::NorthEast}, {"NorthWest", ResizeDirection::NorthWest},
      {"South", ResizeDirection::South},         {"SouthEast", ResizeDirection::SouthEast},
      {"SouthWest", ResizeDirection::SouthWest}, {"West", ResizeDirection::West},
  };
  // Unlike cursor names, directions must match exactly and with case: "East" is accepted, "east"
  // fails.
  if (!value.is_string()) return weft::fail(invalid_type(value, "enum ResizeDirection"));
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& [name, direction] : kNames)
    if (name == text) return direction;
  return weft::fail("unknown variant `" + text +
                       "`, expected one of `East`, `North`, `NorthEast`, `NorthWest`, `South`, `SouthEast`, "
                       "`SouthWest`, `West`");
}

// Only the lowercase names are accepted; "Dark" fails as an unknown variant.
weft::Result<platform::Theme> read_theme(const nlohmann::json& value) {
  if (!value.is_string()) return weft::fail(invalid_type(value, "enum Theme"));
  const auto& text = value.get_ref<const std::string&>();
  if (text == "light") return platform::Theme::Light;
  if (text == "dark") return platform::Theme::Dark;
  return weft::fail("unknown variant `" + text + "`, expected `light` or `dark`");
}

weft::Result<platform::UserAttention> read_user_attention(const nlohmann::json& value) {
  // The variant sits in the object's "type" member; other members are not read.
  if (!value.is_object()) return weft::fail(invalid_type(value, "internally tagged enum UserAttentionType"));
  auto it = value.find("type");
  if (it == value.end()) return weft::fail("missing field `type`");
  if (!it->is_string()) return weft::fail(invalid_type(*it, "variant identifier"));
  const auto& text = it->get_ref<const std::string&>();
  if (text == "Critical") return platform::UserAttention::Critical;
  if (text == "Informational") return platform::UserAttention::Informational;
  return weft::fail("unknown variant `" + text + "`, expected `Critical` or `Informational`");
}

weft::Result<ProgressBarState> read_progress_bar(const nlohmann::json& value) {
  if (!value.is_object()) return weft::fail(invalid_type(value, "struct ProgressBarState"));
  ProgressBarState state;
  // "status" is optional, and null counts as absent. A present value must be one of the five
  // names, but it is stored as its text.
  if (auto it = value.find("status"); it != value.end() && !it->is_null()) {
    static constexpr std::string_view kStatuses[] = {"none", "normal", "indeterminate", "paused", "error"};
    if (!it->is_string()) return weft::fail(invalid_type(*it, "enum ProgressBarStatus"));
    const auto& text = it->get_ref<const std::string&>();
    if (std::ranges::find(kStatuses, text) == std::end(kStatuses))
      return weft::fail("unknown variant `" + text +
                           "`, expected one of `none`, `normal`, `indeterminate`, `paused`, `error`");
    state.status = text;
  }
  if (auto it = value.find("progress"); it != value.end() && !it->is_null()) {
    // "progress" is optional as well, read as an unsigned 64-bit integer when present.
    auto progress = bridge::to_u64_value(*it);
    if (!progress) return std::unexpected(progress.error());
    state.progress = *progress;
  }
  return state;
}

// Only validates: the effects are read by the context reader on an ordered copy, and the result is
// dropped once it succeeds.
weft::Result<void> read_effects(const nlohmann::json& value) {
  auto effects = weft::context::read_window_effects(nlohmann::ordered_json(value));
  if (!effects) return std::unexpected(effects.error());
  return {};
}

weft::Result<std::array<uint8_t, 4>> read_rgba(const nlohmann::json& value) {
  // The colour is read by the context reader and packed as r, g, b, a bytes in that order.
  auto color = weft::context::read_color(nlohmann::ordered_json(value));
  if (!color) return std::unexpected(color.error());
  return std::array<uint8_t, 4>{color->r, color->g, color->b, color->a};
}

}  // namespace weft::window
