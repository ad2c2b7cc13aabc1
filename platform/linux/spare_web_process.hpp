#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "gobject_ptr.hpp"

namespace weft::platform::linux_gtk {

// A web process started ahead of need. The engine starts a web view's process only when its first
// page loads, and a process takes the better part of a second to start; a program that opens its
// second window from a script of its first page would pay that twice in a row. While the first
// page loads, a hidden web view with an empty document starts the process that the next web view
// then shares (the engine's "related view"), and the connections to the origins that page will
// load are opened meanwhile. The hidden view is let go once the next web view's page has
// committed, or after a while when no web view takes the process, so that no idle process is left
// running.
class SpareWebProcess {
 public:
  // An untaken spare is kept `keep_seconds` after it was started.
  explicit SpareWebProcess(unsigned keep_seconds = kKeepSeconds) : keep_seconds_(keep_seconds) {}
  SpareWebProcess(const SpareWebProcess&) = delete;
  SpareWebProcess& operator=(const SpareWebProcess&) = delete;
  ~SpareWebProcess();

  // Starts the process in `context`, and resolves the hosts of `origins` (https or http origins)
  // and connects to them. Does nothing when a spare process was started before: there is one
  // at most, for the program's start.
  void start(WebKitWebContext* context, const std::vector<std::string>& origins);

  // The hidden web view whose process the next web view should share (as the new view's related
  // view), or null when there is none (never started, taken, or let go).
  WebKitWebView* view() const { return taken_ ? nullptr : view_; }
  // `taker`, made with view() as its related view, has taken the process; the hidden view is let
  // go once `taker`'s page has committed (or at the end of the keep time). Until then a load of
  // `taker` that the engine fails as cancelled ("Operation was cancelled", a cancellation of the
  // network library's that nobody asked for) is started again, once: a page in a process taken
  // this way sees that on a few starts in a hundred, and would otherwise show the engine's error
  // page instead of the course.
  void taken_by(WebKitWebView* taker);
  // Lets the hidden view go; its process lives on in a web view that shares it.
  void let_go();

  // How long an untaken spare is kept: the program's start, with room for a slow machine.
  static constexpr unsigned kKeepSeconds = 20;

 private:
  static gboolean on_keep_ended(gpointer self);
  static void on_taker_load_changed(WebKitWebView* taker, WebKitLoadEvent event, gpointer self);
  static gboolean on_taker_load_failed(WebKitWebView* taker, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer self);
  void forget_taker();

  unsigned keep_seconds_;
  bool started_ = false;
  WebKitWebView* view_ = nullptr;  // a reference of our own (sunk)
  guint keep_timer_ = 0;
  bool taken_ = false;
  bool loaded_again_ = false;
  WebKitWebView* taker_ = nullptr;  // a weak pointer: cleared when the taker is finalized
};

// The document the spare process shows: empty but for preconnect hints to `origins`, which the
// engine follows by resolving the host and opening the connection, TLS included. Origins that are
// not http or https are left out, and each is written as an attribute value, escaped.
std::string spare_document(const std::vector<std::string>& origins);

}  // namespace weft::platform::linux_gtk
