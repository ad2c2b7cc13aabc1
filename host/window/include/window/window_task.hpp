#pragma once
// How a window or web-view command runs: its window work is handed to the main thread, where all
// toolkit and engine calls happen, and the call is answered with the result.

#include <functional>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "shell/app.hpp"

namespace weft::window {

using CommandResult = keyloft::Result<nlohmann::ordered_json>;

// The text of a failure of the hand-over once the loop has stopped.
inline constexpr std::string_view kLoopClosedText = "runtime error: the event loop has been closed";

// Runs `work` on the main thread and answers `reply` with its value, or rejects with its error
// text. A call made when the loop no longer runs is refused at once.
void run_on_main_thread(const shell::AppHandle& app, shell::ReplySink reply, std::function<CommandResult()> work);

}  // namespace weft::window
