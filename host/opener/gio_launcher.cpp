/*
 * Opens URLs and paths for the opener through GLib and GIO. A URL or file URI goes to its default
 * handler, a chosen program is started directly with one argument, and folders or items are shown
 * by the session bus's file manager service. Every GLib error becomes a Result failure through one
 * helper, which uses the system error text when GLib built the error from an errno value. The
 * launcher is reachable only through make_gio_launcher, as the TargetLauncher interface.
 */
#include <gio/gio.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <memory>
#include <system_error>

#include "base/text.hpp"
#include "opener/launcher.hpp"

namespace weft::opener {

namespace {

// Deleters for the GLib handles, so each object is released on every return path, including the
// early failure returns.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TextFree {
  void operator()(gchar* text) const { g_free(text); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TextPtr = std::unique_ptr<gchar, TextFree>;
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The system error number behind a GLib error, where GLib made the error from one: a failed
// start of a program, or a failed file call.
std::optional<int> system_error_number(const GError& error) {
  if (error.domain == G_SPAWN_ERROR) {
    switch (error.code) {
      case G_SPAWN_ERROR_ACCES: return EACCES;
      case G_SPAWN_ERROR_PERM: return EPERM;
      case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
      case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
      case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
      case G_SPAWN_ERROR_NOENT: return ENOENT;
      case G_SPAWN_ERROR_NOMEM: return ENOMEM;
      case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
      case G_SPAWN_ERROR_LOOP: return ELOOP;
      case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
      case G_SPAWN_ERROR_IO: return EIO;
      case G_SPAWN_ERROR_NFILE: return ENFILE;
      case G_SPAWN_ERROR_MFILE: return EMFILE;
      case G_SPAWN_ERROR_INVAL: return EINVAL;
      case G_SPAWN_ERROR_ISDIR: return EISDIR;
      case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
      default: return std::nullopt;
    }
  }
  if (error.domain == G_FILE_ERROR) {
    switch (error.code) {
      case G_FILE_ERROR_EXIST: return EEXIST;
      case G_FILE_ERROR_ISDIR: return EISDIR;
      case G_FILE_ERROR_ACCES: return EACCES;
      case G_FILE_ERROR_NAMETOOLONG: return ENAMETOOLONG;
      case G_FILE_ERROR_NOENT: return ENOENT;
      case G_FILE_ERROR_NOTDIR: return ENOTDIR;
      case G_FILE_ERROR_NXIO: return ENXIO;
      case G_FILE_ERROR_NODEV: return ENODEV;
      case G_FILE_ERROR_ROFS: return EROFS;
      case G_FILE_ERROR_TXTBSY: return ETXTBSY;
      case G_FILE_ERROR_LOOP: return ELOOP;
      case G_FILE_ERROR_NOSPC: return ENOSPC;
      case G_FILE_ERROR_NOMEM: return ENOMEM;
      case G_FILE_ERROR_MFILE: return EMFILE;
      case G_FILE_ERROR_NFILE: return ENFILE;
      case G_FILE_ERROR_BADF: return EBADF;
      case G_FILE_ERROR_INVAL: return EINVAL;
      case G_FILE_ERROR_PIPE: return EPIPE;
      case G_FILE_ERROR_AGAIN: return EAGAIN;
      case G_FILE_ERROR_INTR: return EINTR;
      case G_FILE_ERROR_IO: return EIO;
      case G_FILE_ERROR_PERM: return EPERM;
      case G_FILE_ERROR_NOSYS: return ENOSYS;
      default: return std::nullopt;
    }
  }
  // Other domains, and codes outside both lists, give none, so the failure keeps GLib's own
  // message.
  return std::nullopt;
}

// The system's text and " (os error N)" where the error number is known, else GLib's text.
weft::Result<void> failure(GError* raw) {
  // Takes ownership, so the error is freed once its text has been copied. A null error still
  // yields a generic failure rather than a success.
  ErrorPtr error(raw);
  if (!error) return weft::fail("the launch failed");
  // Example: a spawn that fails with G_SPAWN_ERROR_NOENT maps to ENOENT and is reported with the
  // system's text for that number.
  if (auto number = system_error_number(*error)) return weft::fail(weft::os_error_text(*number));
  return weft::fail(std::string(error->message));
}

// The file URI of a path, made absolute against the working folder.
std::string file_uri(const std::string& path) {
  ObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  // The URI text is copied into the returned string before the TextPtr frees it at scope exit.
  TextPtr uri(g_file_get_uri(file.get()));
  return uri.get();
}

weft::Result<void> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return failure(error);
  return {};
}

// Starts the program with the target as its only argument; the child is reaped by GLib.
weft::Result<void> start_program(const std::string& program, const std::string& target) {
  // GLib's argv type is non-const, hence the casts; the strings stay valid for the whole call
  // because they are the caller's parameters.
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(target.c_str()), nullptr};
  GError* error = nullptr;
  // No working folder or environment is given, so the child inherits both; G_SPAWN_SEARCH_PATH
  // lets a bare program name be found through PATH.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
    return failure(error);
  return {};
}

// Asks the desktop's file manager to show folders ("ShowFolders") or items in their folders
// ("ShowItems").
weft::Result<void> file_manager_call(const char* method, const std::string& uri) {
  GError* error = nullptr;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return failure(error);
  const gchar* uris[] = {uri.c_str(), nullptr};
  // The arguments are the URI list and an empty startup id. The call waits at most 5000 ms, and
  // the reply is only checked for presence, then freed.
  VariantPtr answer(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", method,
                                                g_variant_new("(^ass)", uris, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
  if (!answer) return failure(error);
  return {};
}

// The error-code overloads never throw, so an unreadable or missing path counts as not a plain
// folder. A symbolic link to a folder is also not plain and goes to the default handler.
bool is_plain_folder(const std::string& path) {
  std::error_code error;
  return !std::filesystem::is_symlink(path, error) && std::filesystem::is_directory(path, error);
}

class GioLauncher final : public TargetLauncher {
 public:
  weft::Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override {
    if (with) return start_program(*with, url);
    return launch_default(url);
  }

  weft::Result<void> open_path(const std::string& path, const std::optional<std::string>& with) override {
    // The program gets the raw path, not its file URI.
    if (with) return start_program(*with, path);
    const std::string uri = file_uri(path);
    // Only a plain folder tries the file manager. If that call fails, its error is dropped and the
    // folder's URI goes to the default handler.
    if (is_plain_folder(path) && file_manager_call("ShowFolders", uri)) return {};
    return launch_default(uri);
  }

  weft::Result<void> reveal(const std::string& path) override {
    // A failed ShowItems call is not reported. Example: for "/home/a/notes.txt" the fallback opens
    // "/home/a" without selecting the file.
    if (file_manager_call("ShowItems", file_uri(path))) return {};
    // Without a file manager service, the folder opens with its default program.
    return launch_default(file_uri(std::filesystem::path(path).parent_path().string()));
  }
};

}  // namespace

// Shared ownership lets the service and its still-running tasks hold the same launcher.
std::shared_ptr<TargetLauncher> make_gio_launcher() { return std::make_shared<GioLauncher>(); }

}  // namespace weft::opener
