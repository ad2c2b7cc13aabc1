// The spare web process in the real engine, on a real display: the next web view runs its page in
// the process started ahead, a spare nobody takes ends with its process, and the spare's document
// carries only well-formed hints.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "spare_web_process.hpp"
#include "gtk_test_support.hpp"

namespace weft::platform::linux_gtk {
namespace {

// The engine's web processes that this process has started and that are still running.
std::set<pid_t> web_processes() {
  // Finds them by scanning /proc: a process counts when its parent is this process, its command
  // name begins with the engine's web process name, and it is not a zombie.
  std::set<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name sits in parentheses and may itself contain ')' or spaces, so the last ')'
    // marks where it ends.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    char state = 0;
    pid_t parent = 0;
    // close + 2 skips ") " to the state letter, which is followed by the parent pid.
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    // Linux cuts command names to 15 characters, hence the shortened prefix; zombies are left out
    // because they have ended but have not yet been reaped.
    if (parent == getpid() && comm.starts_with("WebKitWebProces") && state != 'Z') out.insert(std::stoi(name));
  }
  return out;
}

using testing_support::turn_until;

// A page of a site of its own, served by the test.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] = "<!DOCTYPE html><title>next page</title><p>the next page</p>";
  // sizeof kPage - 1 leaves out the terminating NUL; the data is static, so no free function is
  // passed.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

TEST(SpareWebProcess, TheNextWebViewRunsItsPageInTheProcessStartedAhead) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "nextsite", &serve_page, nullptr, nullptr);
  SpareWebProcess spare;
  spare.start(context, {"https://course.localhost:18443"});
  // Exactly one web process is expected here, the spare's, because the context is new and
  // ephemeral.
  ASSERT_TRUE(turn_until([] { return web_processes().size() == 1; }, 30)) << "the spare's process";
  const std::set<pid_t> ahead = web_processes();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // related-view lets the new view share the spare's web process, and the set comparison below
  // checks that it does.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", spare.view(), nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "nextsite://page/");
  // The view is handed to the spare only after its load has started.
  spare.taken_by(view);
  EXPECT_EQ(spare.view(), nullptr) << "a taken spare is not offered again";
  ASSERT_TRUE(turn_until([&] { return webkit_web_view_get_title(view) &&
                                      std::string(webkit_web_view_get_title(view)) == "next page"; }, 30));
  // The condition never holds, so this just turns the loop for a full second to let the engine
  // settle.
  turn_until([] { return false; }, 1.0);  // a process the engine would swap in, or end, has done so by now
  EXPECT_EQ(web_processes(), ahead) << "the page runs in the process started ahead, and no other runs";

  gtk_widget_destroy(window);
  EXPECT_TRUE(turn_until([] { return web_processes().empty(); }, 30)) << "the shared process ends with its last page";
  g_object_unref(context);
}

// A site whose first `cancelled` requests fail as the network library fails a cancelled one.
struct CancellingSite {
  // How many of the first requests fail as cancelled; with 2, requests one and two fail and a
  // third would get the page.
  int cancelled = 0;
  // Counts every request, failed ones included, for the at-most-one-retry check.
  int requests = 0;
};

void serve_after_cancelling(WebKitURISchemeRequest* request, gpointer data) {
  auto* site = static_cast<CancellingSite*>(data);
  // The post-increment compares the count from before this request, so the first request is number
  // 0.
  if (site->requests++ < site->cancelled) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  serve_page(request, nullptr);
}

TEST(SpareWebProcess, APageTheEngineCancelsByItselfIsLoadedAgainOnce) {
  const struct {
    int cancelled;
    bool shown;  // the page, or else the engine's error page after one more try
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancelled);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    CancellingSite site{c.cancelled};
    webkit_web_context_register_uri_scheme(context, "nextsite", &serve_after_cancelling, &site, nullptr);
    SpareWebProcess spare;
    spare.start(context, {});
    ASSERT_TRUE(turn_until([] { return web_processes().size() == 1; }, 30)) << "the spare's process";
    WebKitWebView* hidden = spare.view();
    // The weak pointer sets hidden to null when the spare's view is finalized, and the wait below
    // watches for that.
    g_object_add_weak_pointer(G_OBJECT(hidden), reinterpret_cast<gpointer*>(&hidden));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", spare.view(), nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    int failures = 0;
    using FailedHandler = gboolean (*)(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    // A lambda with no captures converts to the plain function pointer that G_CALLBACK needs;
    // returning FALSE lets other handlers run as well.
    const FailedHandler count = [](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
      ++*static_cast<int*>(data);
      return FALSE;
    };
    webkit_web_view_load_uri(view, "nextsite://page/");
    spare.taken_by(view);
    g_signal_connect(view, "load-failed", G_CALLBACK(count), &failures);  // after the spare's own handler

    EXPECT_TRUE(turn_until([&] { return hidden == nullptr; }, 30)) << "the spare goes once a page has committed";
    const auto title = [&] { return std::string(webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : ""); };
    if (c.shown) {
      EXPECT_TRUE(turn_until([&] { return title() == "next page"; }, 30));
      EXPECT_EQ(failures, 0) << "a cancellation the page did not ask for reaches no one";
    } else {
      EXPECT_TRUE(turn_until([&] { return failures == 1; }, 30)) << "the second cancellation is the page's failure";
    }
    turn_until([] { return false; }, 0.5);
    // One request when nothing is cancelled, otherwise exactly two: the engine retries once and
    // never again, even when the retry fails.
    EXPECT_EQ(site.requests, c.cancelled == 0 ? 1 : 2) << "the page is asked for again once at most";

    gtk_widget_destroy(window);
    // Each case waits until every web process has ended, so the next case's wait for exactly one
    // process starts from none.
    ASSERT_TRUE(turn_until([] { return web_processes().empty(); }, 30));
    g_object_unref(context);
  }
}

TEST(SpareWebProcess, AnUntakenSpareEndsWithItsProcess) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // With keep_seconds at 1, the spare nobody takes is expected to end well within the 30-second
  // wait below.
  SpareWebProcess spare(/*keep_seconds=*/1);
  spare.start(context, {});
  ASSERT_TRUE(turn_until([] { return web_processes().size() == 1; }, 30)) << "the spare's process";
  EXPECT_NE(spare.view(), nullptr);
  EXPECT_TRUE(turn_until([&] { return spare.view() == nullptr && web_processes().empty(); }, 30));
  spare.start(context, {});  // once only
  EXPECT_EQ(spare.view(), nullptr);
  g_object_unref(context);
}

TEST(SpareWebProcess, TheDocumentHintsOnlyWebOriginsEscaped) {
  const struct {
    std::vector<std::string> origins;
    std::string head;
  } cases[] = {
      {{}, ""},
      {{"https://learn.tapwren.com"}, "<link rel=\"preconnect\" href=\"https://learn.tapwren.com\">"},
      {{"http://localhost:1420", "weft://localhost", "not a url", ""},
       "<link rel=\"preconnect\" href=\"http://localhost:1420\">"},
      {{"https://a.example/\"><script>x</script>"},
       "<link rel=\"preconnect\" href=\"https://a.example/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"},
  };
  // Only http and https origins become preconnect links, with " < > turned into entities; the
  // custom scheme, the non-URL and the empty string give no link.
  for (const auto& c : cases)
    EXPECT_EQ(spare_document(c.origins), "<!DOCTYPE html><html><head>" + c.head + "</head></html>") << c.head;
}

}  // namespace
}  // namespace weft::platform::linux_gtk
