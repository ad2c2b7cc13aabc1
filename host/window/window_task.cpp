#include "window/window_task.hpp"

namespace weft::window {

void run_on_main_thread(const shell::AppHandle& app, shell::ReplySink reply, std::function<CommandResult()> work) {
  if (!app->loop().is_running()) return reply.reject_text(kLoopClosedText);
  app->loop().post([reply, work = std::move(work)]() mutable {
    auto result = work();
    if (result) reply.resolve(*result);
    else reply.reject_text(result.error().message);
  });
}

}  // namespace weft::window
