#pragma once
// The messages between the host and its web-process extension (frame_channel_extension.cpp).

namespace weft::platform::linux_gtk::frame_channel {

// Web process to host: (frame id, document token, security origin, text), "(ttss)".
inline constexpr const char* kPosted = "weft-frame-message";
// Host to web process: (frame id, document token, script), "(tts)".
inline constexpr const char* kEvaluate = "weft-frame-evaluate";
// The folder, beside the program, from which the engine loads the extension, and its file.
inline constexpr const char* kExtensionFolder = "web-process";
inline constexpr const char* kExtensionFile = "libweft-frame-channel.so";

}  // namespace weft::platform::linux_gtk::frame_channel
