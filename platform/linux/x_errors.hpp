#pragma once
// X protocol errors. GDK ends the process (with status 1) on an X error that no trap covers; a
// page's request that the X server refuses (a title longer than a request may be, say) must fail
// that request instead, not the program.

#include <gdk/gdk.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace weft::platform::linux_gtk {

// Covers every later request of the display with an error trap that is never lifted, so that an
// X error nobody expected is dropped (the failed request does nothing) instead of ending the
// process. Traps pushed later still see their own errors. Called once, when the display opens.
void keep_x_errors_from_ending_the_process(GdkDisplay* display);

// Runs `requests` and waits for the X server's answer to them: the reason when it refused one
// ("the X server refused the request: BadLength ..."), none when it took them all.
std::optional<std::string> x_refusal(GdkDisplay* display, const std::function<void()>& requests);

// The most bytes one property change can carry on this display: the server's largest request
// (with the big-requests extension where the server has it) less the request's own head.
size_t largest_property_bytes(GdkDisplay* display);

}  // namespace weft::platform::linux_gtk
