/*
 * Reads a window's options from JSON into a WindowDefinition, either from an already parsed object
 * or from raw text, and words each refusal the way the options reader reports it to pages. A
 * constant field table maps every accepted key and its alternate spellings to a function that
 * reads one value and stores it in one member. DefinitionReader looks each member name up in that
 * table, refuses unknown or repeated fields using a bitset of table slots, and runs the matching
 * reader. Members are handled in written order and the first failure ends the read. A set of URL
 * helpers decides whether a text is an absolute URL and sorts webview URLs by scheme.
 */
#include "context/window_definition.hpp"

#include <array>
#include <bitset>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weft::context {
namespace {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// Error texts. A refused value is described the way the options reader reports it to pages:
// "invalid type: <what was given>, expected <what the field takes>".

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          constexpr std::string_view kHex = "0123456789abcdef";
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
          out += '}';
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

// The shortest text that reads back as the same number, in plain decimal notation, always with a
// decimal point ("2.0", "1.5", "0.001").
std::string float_text(double number) {
  // With only a format given, to_chars writes the shortest round-trip digits. Fixed notation of
  // the largest double needs a little over 300 characters, so 512 is enough. For example, 2.0
  // comes out as "2" and then gets ".0", while 1e21 gives "1000000000000000000000.0".
  std::array<char, 512> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                          std::chars_format::fixed);
  if (error != std::errc{}) return "?";
  std::string text(buffer.data(), end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Numbers, booleans and strings are described together with their value, but arrays and objects
// only by their kind. A discarded value falls through to "null".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "null";
}

// For example, the integer 5 checked against "a boolean" gives "invalid type: integer `5`,
// expected a boolean".
std::unexpected<Error> invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

std::unexpected<Error> missing_field(std::string_view key) {
  return fail("missing field `" + std::string(key) + "`");
}

// "`a`, `b`, `c`"
template <class Names>
std::string backticked_list(const Names& names) {
  std::string out;
  for (const std::string_view name : names) {
    // The separator goes before every name except the first, so an empty list gives an empty text.
    if (!out.empty()) out += ", ";
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Readers of single values.

Result<bool> read_boolean(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

// Integers and floating-point numbers alike.
Result<double> read_number(const Json& value) {
  // "f64" is the expected-type wording that pages see. Integer JSON values are converted to
  // double, so integers above 2^53 may be rounded.
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// An integer 0..2^32-1; floating-point numbers are refused even when integral.
std::optional<uint32_t> as_u32(const Json& value) {
  // Both integer kinds have to be checked, because a value can hold a non-negative integer as
  // either signed or unsigned. For example, 70000 is accepted, while -1, 4294967296 and 1.0 are
  // all refused.
  if (value.is_number_unsigned() && value.get<uint64_t>() <= UINT32_MAX) {
    return static_cast<uint32_t>(value.get<uint64_t>());
  }
  if (value.is_number_integer() && value.get<int64_t>() >= 0 && value.get<int64_t>() <= int64_t{UINT32_MAX}) {
    return static_cast<uint32_t>(value.get<int64_t>());
  }
  return std::nullopt;
}

// A null value is an absent optional field.
template <auto Read>
auto optional_of(const Json& value) -> Result<std::optional<typename decltype(Read(value))::value_type>> {
  using Value = typename decltype(Read(value))::value_type;
  // A null value gives an empty optional without calling Read. Any other value goes through Read,
  // and its error is passed on unchanged.
  if (value.is_null()) return std::optional<Value>();
  auto read = Read(value);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<Value>(std::move(*read));
}

std::string ascii_lower(std::string_view text) {
  // Only ASCII A–Z are changed; every other byte, including UTF-8 sequences, is kept as is.
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---------------------------------------------------------------------------------------------
// Absolute URLs. A text parses as an absolute URL when it starts with a scheme (a letter, then
// letters, digits, "+", "-", ".") and ":". Schemes that name a network host (http, https, ws, wss,
// ftp) also need a host, with a decimal port of at most 65535 when one is given.

bool is_scheme_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

bool is_forbidden_host_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Refuses bytes up to and including space, DEL, and the listed punctuation.
  if (byte <= 0x20 || byte == 0x7f) return true;
  return std::string_view("<>^|[]").find(c) != std::string_view::npos;
}

bool is_ipv6_address_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool has_valid_host(std::string_view rest) {
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // The authority ends at the first path, query or fragment mark, and any user info is cut up to
  // the last "@". For example, "//u@p@h:1/x" leaves "h:1".
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // An empty "[]" is refused.
    if (close == std::string_view::npos || close == 1) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      // Only a port may follow the closing bracket, as in "[::1]:8080", which gives the host
      // "[::1]" and the port "8080".
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    const std::string_view address = host.substr(1, host.size() - 2);
    for (const char c : address)
      if (!is_ipv6_address_character(c)) return false;
  } else {
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    for (const char c : host)
      if (is_forbidden_host_character(c)) return false;
  }

  if (port.size() > 5) return false;
  uint32_t port_number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    port_number = port_number * 10 + static_cast<uint32_t>(c - '0');
  }
  return port_number <= 65535;
}

// The lower-cased scheme of a text that parses as an absolute URL.
std::optional<std::string> absolute_url_scheme(std::string_view text) {
  // Leading and trailing spaces and control characters are not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

  const auto colon = text.find(':');
  // A leading colon means there is no scheme. A one-letter scheme is accepted, so "C:/dir" yields
  // "c", and "localhost:8080" yields "localhost".
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme_text = text.substr(0, colon);
  const char first = scheme_text.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return std::nullopt;
  for (const char c : scheme_text)
    if (!is_scheme_character(c)) return std::nullopt;

  std::string scheme = ascii_lower(scheme_text);
  constexpr std::array<std::string_view, 5> kHostSchemes{"http", "https", "ws", "wss", "ftp"};
  for (const auto host_scheme : kHostSchemes)
    if (scheme == host_scheme && !has_valid_host(text.substr(colon + 1))) return std::nullopt;
  return scheme;
}

// ---------------------------------------------------------------------------------------------
// Readers of the structured fields.

Result<WebviewUrl> read_url(const Json& value) {
  // Every string is accepted here. Only its classification differs, so this reader fails on
  // non-strings alone.
  if (!value.is_string()) return fail("data did not match any variant of untagged enum WebviewUrlDeserializer");
  return classify_url(value.get_ref<const std::string&>());
}

Result<std::variant<bool, PreventOverflowMargin>> read_prevent_overflow(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // An object must hold both width and height as unsigned 32-bit integers, and any other keys are
  // ignored. For example, {"width": 10, "height": -1} falls through to the error below.
  if (value.is_object()) {
    const auto width = value.find("width");
    const auto height = value.find("height");
    if (width != value.end() && height != value.end()) {
      const auto width_pixels = as_u32(*width);
      const auto height_pixels = as_u32(*height);
      if (width_pixels && height_pixels) return PreventOverflowMargin{*width_pixels, *height_pixels};
    }
  }
  return fail("data did not match any variant of untagged enum PreventOverflow");
}

// "dark" in any letter case is the dark theme; every other text the light one.
Result<Theme> read_theme(const Json& value) {
  auto text = read_text(value);
  if (!text) return std::unexpected(std::move(text.error()));
  // For example, "DARK" gives Dark, while "blue" or an empty text gives Light.
  return ascii_lower(*text) == "dark" ? Theme::Dark : Theme::Light;
}

// "overlay" and "transparent" in any letter case; every other text is the visible title bar.
Result<TitleBarStyle> read_title_bar_style(const Json& value) {
  auto text = read_text(value);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::string lower = ascii_lower(*text);
  if (lower == "overlay") return TitleBarStyle::Overlay;
  if (lower == "transparent") return TitleBarStyle::Transparent;
  return TitleBarStyle::Visible;
}

// Keys of nested records other than their own are ignored.
Result<LogicalPosition> read_logical_position(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct LogicalPosition");
  LogicalPosition position;
  const std::array<std::pair<const char*, double*>, 2> coordinates{{{"x", &position.x}, {"y", &position.y}}};
  // Present coordinates are read first, in the order x then y, so a wrong type is reported before
  // a missing key. For example, {"y": "a"} reports the invalid string for y, not the missing x.
  for (const auto& [key, target] : coordinates) {
    const auto member = value.find(key);
    if (member == value.end()) continue;
    auto number = read_number(*member);
    if (!number) return std::unexpected(std::move(number.error()));
    *target = *number;
  }
  for (const auto& [key, target] : coordinates)
    if (!value.contains(key)) return missing_field(key);
  return position;
}

// The index that read_choice returns refers back into this array, and the matching name is what
// gets stored.
constexpr std::array<std::string_view, 27> kEffectNames{
    "appearanceBased", "light",        "dark",       "mediumLight",       "ultraDark",
    "titlebar",        "selection",    "menu",       "popover",           "sidebar",
    "headerView",      "sheet",        "windowBackground", "hudWindow",   "fullScreenUI",
    "tooltip",         "contentBackground", "underWindowBackground", "underPageBackground",
    "mica",            "micaDark",     "micaLight",  "tabbed",            "tabbedDark",
    "tabbedLight",     "blur",         "acrylic",
};

constexpr std::array<std::string_view, 3> kEffectStates{"followsWindowActiveState", "active", "inactive"};

// One of a fixed set of names, exactly as written; the result is its place in the set.
template <std::size_t N>
Result<std::size_t> read_choice(const Json& value, std::string_view type_name,
                                const std::array<std::string_view, N>& names) {
  // Matching is exact and case-sensitive. For example, "Mica" is refused as "unknown variant
  // `Mica`, expected one of" followed by all 27 names, with the given text inserted without
  // escaping.
  if (!value.is_string()) return invalid_type(value, "enum " + std::string(type_name));
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return i;
  return fail("unknown variant `" + text + "`, expected one of " + backticked_list(names));
}

}  // namespace

Result<WindowEffects> read_window_effects(const nlohmann::ordered_json& value) {
  // Each field is read in a fixed order: effects, state, radius, color. The missing-effects check
  // comes last, so a bad state, radius or color is reported even when effects is absent.
  if (!value.is_object()) return invalid_type(value, "struct WindowEffects");
  WindowEffects effects;

  const auto list = value.find("effects");
  if (list != value.end()) {
    // A null effects value is not treated as absent here; it is refused as "invalid type: null,
    // expected a sequence".
    if (!list->is_array()) return invalid_type(*list, "a sequence");
    for (const auto& item : *list) {
      const auto choice = read_choice(item, "Effect", kEffectNames);
      if (!choice) return std::unexpected(choice.error());
      effects.effects.emplace_back(kEffectNames[*choice]);
    }
  }
  // A null state counts as absent, the same as leaving the key out.
  if (const auto state = value.find("state"); state != value.end() && !state->is_null()) {
    const auto choice = read_choice(*state, "EffectState", kEffectStates);
    if (!choice) return std::unexpected(choice.error());
    effects.state = std::string(kEffectStates[*choice]);
  }
  if (const auto radius = value.find("radius"); radius != value.end()) {
    auto number = optional_of<read_number>(*radius);
    if (!number) return std::unexpected(std::move(number.error()));
    effects.radius = *number;
  }
  if (const auto color = value.find("color"); color != value.end()) {
    auto read = optional_of<read_color>(*color);
    if (!read) return std::unexpected(std::move(read.error()));
    effects.color = *read;
  }
  if (list == value.end()) return missing_field("effects");
  return effects;
}

namespace {

Result<std::string> read_proxy_url(const Json& value) {
  auto text = read_text(value);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!absolute_url_scheme(*text)) return fail("invalid value: " + describe(value) + ", expected an absolute URL");
  return std::move(*text);
}

Result<BackgroundThrottling> read_background_throttling(const Json& value) {
  constexpr std::array<std::string_view, 3> kNames{"disabled", "suspend", "throttle"};
  // Kept in the same order as kNames, because the chosen index selects from both arrays.
  constexpr std::array<BackgroundThrottling, 3> kPolicies{BackgroundThrottling::Disabled, BackgroundThrottling::Suspend,
                                                          BackgroundThrottling::Throttle};
  const auto choice = read_choice(value, "BackgroundThrottling", kNames);
  if (!choice) return std::unexpected(choice.error());
  return kPolicies[*choice];
}

// ---------------------------------------------------------------------------------------------
// The field table: each field's JSON key, its other accepted forms and how its value is read.

using FieldReader = Result<void> (*)(const Json&, WindowDefinition&);

// Binds a member pointer and a reader into one plain function, so every field fits the single
// FieldReader type in the table. If the read fails, the member keeps its previous value.
template <auto Member, auto Read>
Result<void> assign(const Json& value, WindowDefinition& definition) {
  auto read = Read(value);
  if (!read) return std::unexpected(std::move(read.error()));
  definition.*Member = std::move(*read);
  return {};
}

struct Field {
  std::string_view key;
  FieldReader read;
  // Up to two alternate spellings; an empty entry means the slot is unused.
  std::array<std::string_view, 2> other_forms{};
};

using D = WindowDefinition;

// A field's position in this table is its bit in DefinitionReader::seen_, and the table order is
// also the order of the accepted-names list. The key given here is the name used in
// duplicate-field errors, whichever spelling was actually written.
constexpr std::array<Field, 53> kFields{{
    {"label", assign<&D::label, read_text>},
    {"create", assign<&D::create, read_boolean>},
    {"url", assign<&D::url, read_url>},
    {"userAgent", assign<&D::user_agent, optional_of<read_text>>, {"user-agent"}},
    {"dragDropEnabled", assign<&D::drag_drop_enabled, read_boolean>, {"drag-drop-enabled"}},
    {"center", assign<&D::center, read_boolean>},
    {"x", assign<&D::x, optional_of<read_number>>},
    {"y", assign<&D::y, optional_of<read_number>>},
    {"width", assign<&D::width, read_number>},
    {"height", assign<&D::height, read_number>},
    {"minWidth", assign<&D::min_width, optional_of<read_number>>, {"min-width"}},
    {"minHeight", assign<&D::min_height, optional_of<read_number>>, {"min-height"}},
    {"maxWidth", assign<&D::max_width, optional_of<read_number>>, {"max-width"}},
    {"maxHeight", assign<&D::max_height, optional_of<read_number>>, {"max-height"}},
    {"preventOverflow", assign<&D::prevent_overflow, optional_of<read_prevent_overflow>>, {"prevent-overflow"}},
    {"resizable", assign<&D::resizable, read_boolean>},
    {"maximizable", assign<&D::maximizable, read_boolean>},
    {"minimizable", assign<&D::minimizable, read_boolean>},
    {"closable", assign<&D::closable, read_boolean>},
    {"title", assign<&D::title, read_text>},
    {"fullscreen", assign<&D::fullscreen, read_boolean>},
    {"focus", assign<&D::focus, read_boolean>},
    {"transparent", assign<&D::transparent, read_boolean>},
    {"maximized", assign<&D::maximized, read_boolean>},
    {"visible", assign<&D::visible, read_boolean>},
    {"decorations", assign<&D::decorations, read_boolean>},
    {"alwaysOnBottom", assign<&D::always_on_bottom, read_boolean>, {"always-on-bottom"}},
    {"alwaysOnTop", assign<&D::always_on_top, read_boolean>, {"always-on-top"}},
    {"visibleOnAllWorkspaces", assign<&D::visible_on_all_workspaces, read_boolean>, {"visible-on-all-workspaces"}},
    {"contentProtected", assign<&D::content_protected, read_boolean>, {"content-protected"}},
    {"skipTaskbar", assign<&D::skip_taskbar, read_boolean>, {"skip-taskbar"}},
    {"windowClassname", assign<&D::window_classname, optional_of<read_text>>},
    {"theme", assign<&D::theme, optional_of<read_theme>>},
    {"titleBarStyle", assign<&D::title_bar_style, read_title_bar_style>, {"title-bar-style"}},
    {"trafficLightPosition", assign<&D::traffic_light_position, optional_of<read_logical_position>>,
     {"traffic-light-position"}},
    {"hiddenTitle", assign<&D::hidden_title, read_boolean>, {"hidden-title"}},
    {"acceptFirstMouse", assign<&D::accept_first_mouse, read_boolean>, {"accept-first-mouse"}},
    {"tabbingIdentifier", assign<&D::tabbing_identifier, optional_of<read_text>>, {"tabbing-identifier"}},
    {"additionalBrowserArgs", assign<&D::additional_browser_args, optional_of<read_text>>,
     {"additional-browser-args"}},
    {"shadow", assign<&D::shadow, read_boolean>},
    {"windowEffects", assign<&D::window_effects, optional_of<read_window_effects>>, {"window-effects"}},
    {"incognito", assign<&D::incognito, read_boolean>},
    {"parent", assign<&D::parent, optional_of<read_text>>},
    {"proxyUrl", assign<&D::proxy_url, optional_of<read_proxy_url>>, {"proxy-url"}},
    {"zoomHotkeysEnabled", assign<&D::zoom_hotkeys_enabled, read_boolean>, {"zoom-hotkeys-enabled"}},
    {"browserExtensionsEnabled", assign<&D::browser_extensions_enabled, read_boolean>,
     {"browser-extensions-enabled"}},
    {"useHttpsScheme", assign<&D::use_https_scheme, read_boolean>, {"use-https-scheme"}},
    {"devtools", assign<&D::devtools, optional_of<read_boolean>>},
    {"backgroundColor", assign<&D::background_color, optional_of<read_color>>, {"background-color"}},
    {"backgroundThrottling", assign<&D::background_throttling, optional_of<read_background_throttling>>,
     {"background-throttling"}},
    {"javascriptDisabled", assign<&D::javascript_disabled, read_boolean>, {"javascript-disabled"}},
    {"allowLinkPreview", assign<&D::allow_link_preview, read_boolean>, {"allow-link-preview"}},
    {"disableInputAccessoryView", assign<&D::disable_input_accessory_view, read_boolean>,
     {"disable-input-accessory-view", "disable_input_accessory_view"}},
}};

// 53 keys plus 29 alternate spellings give 82. The static_assert below fails to compile if a
// spelling is added or removed without updating it.
constexpr std::size_t kAcceptedNameCount = [] {
  std::size_t count = 0;
  for (const Field& field : kFields) {
    ++count;
    for (const std::string_view& form : field.other_forms) count += form.empty() ? 0 : 1;
  }
  return count;
}();
static_assert(kAcceptedNameCount == 82);

// Each key is followed by its own alternates, so "userAgent" is directly followed by "user-agent".
constexpr std::array<std::string_view, kAcceptedNameCount> kAcceptedNames = [] {
  std::array<std::string_view, kAcceptedNameCount> names{};
  std::size_t next = 0;
  for (const Field& field : kFields) {
    names[next++] = field.key;
    for (const std::string_view& form : field.other_forms)
      if (!form.empty()) names[next++] = form;
  }
  return names;
}();

// This is a linear search. A key and its alternates resolve to the same index, which is how
// "minWidth" and "min-width" in one object are caught as a duplicate.
std::optional<std::size_t> field_index(std::string_view name) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == name) return i;
    for (const std::string_view form : kFields[i].other_forms)
      if (!form.empty() && form == name) return i;
  }
  return std::nullopt;
}

// Reads the members of one options object in the order they were written, so that the first
// problem met is the one reported.
class DefinitionReader {
 public:
  Result<void> member(std::string_view name, const Json& value) {
    const auto index = field_index(name);
    // The error lists all 82 accepted names.
    if (!index) return fail("unknown field `" + std::string(name) + "`, expected one of " + backticked_list(kAcceptedNames));
    // For example, {"minWidth": 1, "min-width": 2} fails on the second member with "duplicate
    // field `minWidth`".
    if (seen_.test(*index)) return fail("duplicate field `" + std::string(kFields[*index].key) + "`");
    seen_.set(*index);
    return kFields[*index].read(value, definition_);
  }

  // Moves the definition out, so the reader holds nothing useful after this call.
  WindowDefinition take() { return std::move(definition_); }

 private:
  WindowDefinition definition_;
  // One bit per table slot, set the first time that field is seen.
  std::bitset<kFields.size()> seen_;
};

std::unexpected<Error> not_an_object(const Json& value) { return invalid_type(value, "struct WindowConfig"); }

}  // namespace

std::optional<std::string> url_scheme(std::string_view text) { return absolute_url_scheme(text); }

WebviewUrl classify_url(std::string_view text) {
  const auto scheme = absolute_url_scheme(text);
  if (!scheme) return {WebviewUrl::Kind::App, std::string(text)};
  if (*scheme == "http" || *scheme == "https") return {WebviewUrl::Kind::External, std::string(text)};
  return {WebviewUrl::Kind::CustomProtocol, std::string(text)};
}

Result<WindowDefinition> read_window_definition(const Json& object) {
  if (!object.is_object()) return not_an_object(object);
  DefinitionReader reader;
  // items() yields members in stored order, and ordered_json keeps them in the order they were
  // written.
  for (const auto& [name, value] : object.items()) {
    if (auto read = reader.member(name, value); !read) return std::unexpected(std::move(read.error()));
  }
  return reader.take();
}

Result<WindowDefinition> read_window_definition_text(std::string_view json_text) {
  // A parsed object keeps one value per key, so the members of the top-level object are collected
  // while parsing, each with its own value, duplicates included.
  std::vector<std::pair<std::string, Json>> members;
  std::string pending_key;
  bool top_level_is_object = false;
  // The top-level object_start arrives at depth 0. Keys, scalar values and the end events of
  // nested containers belonging to its members all arrive at depth 1, so each member is stored
  // with its complete value. The callback returns true every time, so the parser keeps everything.
  const Json::parser_callback_t collect_members = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 0 && event == Json::parse_event_t::object_start) top_level_is_object = true;
    if (depth == 1 && top_level_is_object) {
      if (event == Json::parse_event_t::key) {
        pending_key = parsed.get<std::string>();
      } else if (event == Json::parse_event_t::value || event == Json::parse_event_t::object_end ||
                 event == Json::parse_event_t::array_end) {
        members.emplace_back(pending_key, parsed);
      }
    }
    return true;
  };

  Json document;
  try {
    document = Json::parse(json_text.begin(), json_text.end(), collect_members);
  } catch (const Json::exception& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
    std::string_view text = error.what();
    // Only a leading bracketed tag up to the first "] " is cut off; messages without such a tag
    // are kept whole.
    if (text.starts_with('[')) {
      if (const auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return fail(std::string(text));
  }
  // A non-object top level collects no members and is refused here. For example, "[1]" gives
  // "invalid type: sequence, expected struct WindowConfig".
  if (!document.is_object()) return not_an_object(document);

  DefinitionReader reader;
  for (const auto& [name, value] : members) {
    if (auto read = reader.member(name, value); !read) return std::unexpected(std::move(read.error()));
  }
  return reader.take();
}

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// of the program.
std::span<const std::string_view> window_definition_accepted_names() { return kAcceptedNames; }

}  // namespace weft::context
