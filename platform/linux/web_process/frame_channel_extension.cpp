// Loaded by the engine into each of its web processes. It gives every document of every frame
// the engine message bridge, `window.ipc.postMessage`, before any script of the document runs.
// A posted text goes to the host together with the frame that posted it, a token of the document
// it was posted from and that document's security origin, read in a script world of its own
// where page scripts cannot reach (a page may shadow `window.origin` in its own world). The host
// answers with scripts addressed to that frame and document; a document that has gone meanwhile
// gets nothing.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "frame_channel_messages.hpp"

namespace {

namespace names = weft::platform::linux_gtk::frame_channel;

WebKitWebExtension* g_extension = nullptr;
WebKitScriptWorld* g_origin_world = nullptr;  // a world of our own, for reading origins
uint64_t g_next_document = 1;

struct FrameEntry {
  WebKitFrame* frame;  // not owned; the entry goes when the frame does
  uint64_t document;   // the token of the frame's current document
};
std::unordered_map<uint64_t, FrameEntry> g_frames;  // by frame id; web-process main thread only

// What one document's postMessage knows about its sender.
struct Sender {
  uint64_t page_id;
  uint64_t frame_id;
  uint64_t document;
};

void frame_gone(gpointer frame_id, GObject* where_the_frame_was) {
  auto it = g_frames.find(reinterpret_cast<uintptr_t>(frame_id));
  if (it != g_frames.end() && G_OBJECT(it->second.frame) == where_the_frame_was) g_frames.erase(it);
}

// The current document of the frame, when `document` is still it.
WebKitFrame* current_frame(uint64_t frame_id, uint64_t document) {
  auto it = g_frames.find(frame_id);
  if (it == g_frames.end() || it->second.document != document) return nullptr;
  return it->second.frame;
}

void post_message(const char* text, Sender* sender) {
  WebKitFrame* frame = current_frame(sender->frame_id, sender->document);
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, sender->page_id);
  // A postMessage kept from a document that has gone, or a frame the engine no longer knows:
  // nobody can tell whose message it is, so it is refused.
  if (!frame || !page || !text) return;
  JSCContext* isolated = webkit_frame_get_js_context_for_script_world(frame, g_origin_world);
  JSCValue* origin_value = jsc_context_evaluate(isolated, "self.origin", -1);
  char* origin = origin_value && jsc_value_is_string(origin_value) ? jsc_value_to_string(origin_value) : nullptr;
  if (origin_value) g_object_unref(origin_value);
  g_object_unref(isolated);
  if (!origin) return;
  GVariant* parameters = g_variant_new("(ttss)", sender->frame_id, sender->document, origin, text);
  g_free(origin);
  WebKitUserMessage* message = webkit_user_message_new(names::kPosted, parameters);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// Defines window.ipc in the document's own world: a frozen record whose postMessage forwards a
// text. It runs before any script of the document, so the Object functions used are the
// engine's own.
constexpr const char* kDefineBridge = R"js((function (post) {
  const toText = String;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: (message) => post(toText(message)) }),
  });
}))js";

void window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const uint64_t frame_id = webkit_frame_get_id(frame);
  auto it = g_frames.find(frame_id);
  if (it == g_frames.end() || it->second.frame != frame) {
    g_object_weak_ref(G_OBJECT(frame), &frame_gone, reinterpret_cast<gpointer>(static_cast<uintptr_t>(frame_id)));
    it = g_frames.insert_or_assign(frame_id, FrameEntry{frame, 0}).first;
  }
  it->second.document = g_next_document++;  // a new document: postMessage of the old one stops here

  auto* sender = new Sender{webkit_web_page_get_id(page), frame_id, it->second.document};
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* post = jsc_value_new_function(context, "postMessage", G_CALLBACK(&post_message), sender,
                                          [](gpointer data) { delete static_cast<Sender*>(data); }, G_TYPE_NONE, 1,
                                          G_TYPE_STRING);
  JSCValue* define = jsc_context_evaluate(context, kDefineBridge, -1);
  if (define && jsc_value_is_function(define)) {
    JSCValue* result = jsc_value_function_call(define, JSC_TYPE_VALUE, post, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  if (define) g_object_unref(define);
  g_object_unref(post);
  g_object_unref(context);
}

// A script the host addresses to one document of one frame.
gboolean user_message_received(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), names::kEvaluate) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tts)"))) return TRUE;
  guint64 frame_id = 0;
  guint64 document = 0;
  const char* script = nullptr;
  g_variant_get(parameters, "(tt&s)", &frame_id, &document, &script);
  if (WebKitFrame* frame = current_frame(frame_id, document)) {
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* result = jsc_context_evaluate(context, script, -1);
    if (result) g_object_unref(result);
    g_object_unref(context);
  }
  return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(&user_message_received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_origin_world = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(&page_created), nullptr);
}
