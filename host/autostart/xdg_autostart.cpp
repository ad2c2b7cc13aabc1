/*
 * Carries out the file operations behind the Linux autostart entry, whose path is fixed at
 * construction as "<folder>/<name>.desktop". enable writes the text from desktop_entry_text to a
 * temporary file and renames it into place. disable unlinks the file. is_enabled reads the file
 * through the folder and passes its text to desktop_entry_allows_launch. Failures become errors
 * carrying the system's text and errno number.
 */
#include "autostart/xdg_autostart.hpp"
#include "base/unique_fd.hpp"
#include "base/text.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace weft::autostart {

namespace {


weft::Error os_error(int code) { return weft::Error{os_error_text(code)}; }


}  // namespace

std::filesystem::path user_autostart_folder() { return std::filesystem::path(g_get_user_config_dir()) / "autostart"; }


XdgAutostart::XdgAutostart(std::filesystem::path folder, LoginLaunchEntry entry)
    : folder_(std::move(folder)), entry_path_(folder_ / (entry.name + ".desktop")), entry_(std::move(entry)) {}

weft::Result<void> XdgAutostart::enable() const {
  std::error_code created;
  std::filesystem::create_directories(folder_, created);
  // create_directories reports no error when the folder already exists.
  if (created) return std::unexpected(os_error(created.value()));

  // Written to a temporary file and renamed over the entry, so a reader never sees half a file.
  std::string temporary = entry_path_.string() + ".XXXXXX";
  // mkstemp replaces the X's of temporary in place, so the later unlink and rename use the real
  // name. The file lies in the same folder as the entry, so the rename stays on one filesystem.
  weft::UniqueFd file(::mkstemp(temporary.data()));
  if (!file) return std::unexpected(os_error(errno));
  const auto give_up = [&](int code) {
    ::unlink(temporary.c_str());
    return std::unexpected(os_error(code));
  };
  // mkstemp creates the file with mode 0600; this makes it readable by others like a normal
  // desktop file.
  if (::fchmod(file.get(), 0644) != 0) return give_up(errno);
  if (!weft::write_all(file.get(), desktop_entry_text(entry_))) return give_up(errno);
  // Closing is checked because a write error can surface only at close.
  if (file.close_now() != 0) return give_up(errno);
  if (::rename(temporary.c_str(), entry_path_.c_str()) != 0) return give_up(errno);
  return {};
}

weft::Result<void> XdgAutostart::disable() const {
  // Removing an entry that does not exist fails with the ENOENT text.
  if (::unlink(entry_path_.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

weft::Result<bool> XdgAutostart::is_enabled() const {
  weft::UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    // No autostart folder means no entry in it.
    if (errno == ENOENT) return false;
    return std::unexpected(os_error(errno));
  }
  const std::string file_name = entry_path_.filename().string();
  // O_NONBLOCK keeps the open from hanging on a FIFO with the entry's name; anything that is not a
  // regular file is refused after fstat.
  weft::UniqueFd file(::openat(folder.get(), file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Any failure to open the entry, including its absence, reads as not enabled rather than as an
  // error.
  if (!file) return false;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      // Interrupted reads are retried; any other read error reads as not enabled.
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return desktop_entry_allows_launch(text);
}

}  // namespace weft::autostart
