#pragma once
// The event name rule and the names of the shell's own events.

#include <string>
#include <string_view>

namespace weft::events {

// Every character a letter or digit of any script, or one of "-", "/", ":", "_". Empty is valid.
bool is_valid_event_name(std::string_view name);

// The argument-error cause of the four event commands for a name that breaks the rule.
inline constexpr std::string_view kEventNameRuleCause =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
// The host-side emit's failure: this text followed by the name.
inline constexpr std::string_view kHostEventNameError =
    "only alphanumeric, '-', '/', ':', '_' permitted for event names: ";

// The shell's own events begin with this prefix.
inline constexpr std::string_view kShellEventPrefix = "weft://";
inline constexpr std::string_view kCloseRequestedEvent = "weft://close-requested";

// The shell's window events.
namespace shell_events {
inline constexpr std::string_view kResizeEvent = "weft://resize";
inline constexpr std::string_view kMoveEvent = "weft://move";
inline constexpr std::string_view kDestroyedEvent = "weft://destroyed";
inline constexpr std::string_view kFocusEvent = "weft://focus";
inline constexpr std::string_view kBlurEvent = "weft://blur";
inline constexpr std::string_view kScaleChangeEvent = "weft://scale-change";
inline constexpr std::string_view kThemeChangedEvent = "weft://theme-changed";
inline constexpr std::string_view kDragEnterEvent = "weft://drag-enter";
inline constexpr std::string_view kDragOverEvent = "weft://drag-over";
inline constexpr std::string_view kDragDropEvent = "weft://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "weft://drag-leave";
inline constexpr std::string_view kWindowCreatedEvent = "weft://window-created";
inline constexpr std::string_view kWebviewCreatedEvent = "weft://webview-created";
}  // namespace shell_events

}  // namespace weft::events
