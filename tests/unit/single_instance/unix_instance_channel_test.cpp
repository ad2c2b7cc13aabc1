// The Linux channel: lock file, socket endpoint, one message and its answer, between real
// descriptors (and, for the owner check, a process of another user).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>

#include "case_name.hpp"
#include "single_instance/unix_instance_channel.hpp"
#include "temp_folder.hpp"

namespace weft::single_instance {
namespace {

using namespace std::string_literals;
using testing_support::TempFolder;

const GuardNames kNames = guard_names("com.example.guard");

// Connects without the channel's send, so a test can write partial or forged bytes. EXPECT is used
// because ASSERT cannot return from a function that returns a value, so the descriptor comes back
// even when connecting failed.
int connect_raw(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

// Leaves a socket file behind as a copy that crashed does: bound, then closed without removal.
void leave_stale_socket(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(fd, 1);
  ::close(fd);
}

struct DisplayCase {
  const char* display;
  const char* tag;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << "DISPLAY=\"" << c.display << '"'; }

class DisplayTag : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayTag, NamesTheDisplayWithoutItsScreenAndWithoutPathCharacters) {
  EXPECT_EQ(display_tag(GetParam().display), GetParam().tag);
}

// The tag keeps the host and display number and drops a numeric screen part after the dot. Slashes
// and spaces become underscores, a non-numeric suffix such as .x stays, and an empty DISPLAY gives
// an empty tag.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayTag,
                         testing::Values(DisplayCase{":99", ":99"}, DisplayCase{":0.0", ":0"},
                                         DisplayCase{"localhost:10.1", "localhost:10"},
                                         DisplayCase{"../../etc/x:0", ".._.._etc_x:0"},
                                         DisplayCase{"host name:1.x", "host_name:1.x"}, DisplayCase{"", ""}),
                         weft::testing_support::case_names(
                             [](const DisplayCase& c) { return std::tuple{c.display}; }));

// The lock file is named by the mutex name, and the socket by the window class and title joined
// with a dot. Both get @ and the display tag, and with no display the @ part is left off.
TEST(GuardFiles, AreNamedFromTheGuardNamesAndTheDisplay) {
  UnixInstanceChannel on_display("/run/user/7", ":3.0");
  EXPECT_EQ(on_display.lock_path(kNames), "/run/user/7/com.example.guard-sim@:3");
  EXPECT_EQ(on_display.socket_path(kNames), "/run/user/7/com.example.guard-sic.com.example.guard-siw@:3");
  UnixInstanceChannel no_display("/run/user/7", "");
  EXPECT_EQ(no_display.lock_path(kNames), "/run/user/7/com.example.guard-sim");
}

// XDG_RUNTIME_DIR is used only when it is an absolute path. Empty or relative values fall back to
// a per-user folder under /tmp, as an unset variable does.
TEST(RuntimeDirectory, IsXdgRuntimeDirOrAPrivateFolderOfTheUser) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";
  const std::filesystem::path fallback = "/tmp/weft-" + std::to_string(::geteuid());

  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(session_runtime_directory(), "/run/user/4242");
  for (const char* unusable : {"", "relative/dir"}) {
    ::setenv("XDG_RUNTIME_DIR", unusable, 1);
    EXPECT_EQ(session_runtime_directory(), fallback) << "XDG_RUNTIME_DIR=\"" << unusable << "\"";
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(session_runtime_directory(), fallback);
  // lstat rather than stat, so a symbolic link at the fallback would not pass as a directory. The
  // folder must be private: mode 0700 and owned by the effective user.
  struct stat info{};
  ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // Puts the variable back as it was; if it was unset, it stays unset from the unsetenv above.
  if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

TEST(Lock, IsHeldByOneCopyPerDisplayUntilReleased) {
  TempFolder folder;
  UnixInstanceChannel channel(folder.path(), ":5");
  LockAttempt first = channel.lock(kNames);
  ASSERT_EQ(first.state, LockState::Acquired);
  EXPECT_EQ(channel.lock(kNames).state, LockState::HeldByAnotherCopy);
  // The tag drops the screen, so :5.0 contends for the same lock as :5.
  EXPECT_EQ(UnixInstanceChannel(folder.path(), ":5.0").lock(kNames).state, LockState::HeldByAnotherCopy)
      << "another screen of the same display";

  UnixInstanceChannel other_display(folder.path(), ":6");
  EXPECT_EQ(other_display.lock(kNames).state, LockState::Acquired);

  first.lock.reset();
  EXPECT_EQ(channel.lock(kNames).state, LockState::Acquired);
}

TEST(Lock, IsUnavailableWithoutAFolder) {
  // An empty or missing folder gives no lock and no one to send to, rather than an error.
  EXPECT_EQ(UnixInstanceChannel("", ":1").lock(kNames).state, LockState::Unavailable);
  EXPECT_EQ(UnixInstanceChannel("/nonexistent/folder", ":1").lock(kNames).state, LockState::Unavailable);
  EXPECT_EQ(UnixInstanceChannel("", ":1").send(kNames, 1542, "x"), SendOutcome::Unreachable);
}

TEST(Message, CarriesTagAndBytesAndIsAnsweredAfterTheReceiverReturned) {
  TempFolder folder;
  UnixInstanceChannel channel(folder.path(), ":1");
  std::atomic<bool> receiver_done{false};
  std::vector<std::pair<uint64_t, std::string>> received;
  // The receiver sleeps before setting receiver_done and returning true, so the flag would still
  // be false had send come back before the receiver returned.
  auto endpoint = channel.open_endpoint(kNames, [&](uint64_t tag, std::string bytes) {
    received.emplace_back(tag, std::move(bytes));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    receiver_done = true;
    return true;
  });
  ASSERT_TRUE(endpoint);
  struct stat info{};
  ASSERT_EQ(::stat(channel.socket_path(kNames).c_str(), &info), 0);
  // The socket file is readable and writable only by its owner.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The s literal keeps the NUL and what follows it. The channel carries all those bytes
  // unchanged, leaving the split at the NUL to whoever reads the text.
  const std::string text = "/w|/bin/k|a\0tail"s;
  EXPECT_EQ(channel.send(kNames, 1542, text), SendOutcome::Answered);
  EXPECT_TRUE(receiver_done) << "the answer comes after the receiver has run";
  // A text of exactly kLongestHandOverText bytes is still accepted. One byte more is refused and
  // never handed to the receiver, which is why only two messages arrive.
  const std::string longest(kLongestHandOverText, 'x');
  EXPECT_EQ(channel.send(kNames, 7, longest), SendOutcome::Answered);
  EXPECT_EQ(channel.send(kNames, 1542, longest + "x"), SendOutcome::Refused) << "one byte over the bound";
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], std::make_pair(uint64_t{1542}, text));
  EXPECT_EQ(received[1].first, 7u);
  EXPECT_EQ(received[1].second, longest);
}

TEST(Message, IsNotAnsweredWhenTheReceiverDeclines) {
  TempFolder folder;
  UnixInstanceChannel channel(folder.path(), ":1");
  // A receiver that returns false leaves the sender without an answer, which send reports as
  // Unreachable.
  auto endpoint = channel.open_endpoint(kNames, [](uint64_t, std::string) { return false; });
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(channel.send(kNames, 1542, "x"), SendOutcome::Unreachable);
}

TEST(Message, ReachesNobodyWithoutAnEndpointOrThroughAStaleSocket) {
  TempFolder folder;
  UnixInstanceChannel channel(folder.path(), ":1");
  EXPECT_EQ(channel.send(kNames, 1542, "x"), SendOutcome::Unreachable);
  leave_stale_socket(channel.socket_path(kNames));
  EXPECT_EQ(channel.send(kNames, 1542, "x"), SendOutcome::Unreachable) << "a crashed copy's socket refuses at once";

  // The next holder replaces the stale socket with its own.
  int calls = 0;
  // Opening an endpoint over the stale file replaces it, and the next send is answered and
  // received once.
  auto endpoint = channel.open_endpoint(kNames, [&](uint64_t, std::string) { return ++calls, true; });
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(channel.send(kNames, 1542, "x"), SendOutcome::Answered);
  EXPECT_EQ(calls, 1);
}

TEST(Endpoint, ClosingRemovesTheSocketEvenWhileASenderStalls) {
  TempFolder folder;
  UnixInstanceChannel channel(folder.path(), ":1");
  auto endpoint = channel.open_endpoint(kNames, [](uint64_t, std::string) { return true; });
  ASSERT_TRUE(endpoint);
  const int stalled = connect_raw(channel.socket_path(kNames));
  ASSERT_EQ(::send(stalled, "\x06\x06", 2, 0), 2);  // half a header, then nothing
  // The pause gives the endpoint time to accept the connection and start waiting for the rest of
  // the header.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const auto started = std::chrono::steady_clock::now();
  // Closing the endpoint must not wait for the stalled sender to finish its header; two seconds is
  // the bound the test allows.
  endpoint.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "the stalled sender held it up";
  EXPECT_FALSE(std::filesystem::exists(channel.socket_path(kNames)));
  char byte;
  // recv returning 0 is an orderly end of stream: the connection was closed with nothing written
  // to it.
  EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0) << "the stalled sender gets no answer";
  ::close(stalled);
}

TEST(Endpoint, RefusesAMessageThatClaimsTooManyBytesUnreadAndServesTheNextSender) {
  TempFolder folder;
  UnixInstanceChannel channel(folder.path(), ":1");
  int calls = 0;
  auto endpoint = channel.open_endpoint(kNames, [&](uint64_t, std::string) { return ++calls, true; });
  ASSERT_TRUE(endpoint);
  // Two claimed lengths, one just over the bound and one at the top of the signed 32-bit range;
  // both must be refused without reading a body.
  for (const uint32_t claimed : {uint32_t{kLongestHandOverText + 1}, uint32_t{0x7fffffff}}) {
    const int fd = connect_raw(channel.socket_path(kNames));
    // A 12-byte header that starts like the stalled sender's bytes and holds the claimed length at
    // offset 8.
    unsigned char header[12] = {0x06, 0x06};
    std::memcpy(header + 8, &claimed, 4);  // little-endian here
    ASSERT_EQ(::send(fd, header, sizeof header, 0), 12);
    unsigned char answer[9];
    // The buffer has room for nine bytes, so getting exactly eight with MSG_WAITALL shows an
    // eight-byte answer followed by the connection closing.
    EXPECT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), 8) << "refused, then closed";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 8), std::string(8, '\0')) << "the refusal is 0";
    ::close(fd);
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(channel.send(kNames, 1542, "x"), SendOutcome::Answered);
  EXPECT_EQ(calls, 1);
}

// Open, nothing sent: recv finds nothing yet rather than the end of the stream.
bool still_open(int fd) {
  char byte;
  // A closed connection makes recv return 0 and waiting data a positive count, so only EAGAIN
  // means open and silent.
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

TEST(Endpoint, SilentSendersHoldUpNobodyAndTheOldestMakeRoomForNewOnes) {
  TempFolder folder;
  UnixInstanceChannel channel(folder.path(), ":1");
  int calls = 0;
  auto endpoint = channel.open_endpoint(kNames, [&](uint64_t, std::string) { return ++calls, true; });
  ASSERT_TRUE(endpoint);
  std::vector<int> silent;
  // Forty connections that send nothing; a real sender must still be answered while every one of
  // them stays open.
  for (int i = 0; i < 40; ++i) silent.push_back(connect_raw(channel.socket_path(kNames)));
  ASSERT_EQ(::send(silent.back(), "\x06\x06", 2, 0), 2);  // half a header, then nothing
  EXPECT_EQ(channel.send(kNames, 1542, "/w|/bin/k"), SendOutcome::Answered);
  EXPECT_EQ(calls, 1);
  for (int fd : silent) EXPECT_TRUE(still_open(fd)) << "the sender got through only once silent ones were dropped";

  // Past the limit the oldest silent senders are let go; the newest stay.
  while (silent.size() < kMostWaitingSenders + 10) silent.push_back(connect_raw(channel.socket_path(kNames)));
  // With kMostWaitingSenders + 10 silent connections waiting, serving one more sender closes the
  // oldest ones. The sender's own connection holds one place, so kMostWaitingSenders - 1 silent
  // ones stay open.
  EXPECT_EQ(channel.send(kNames, 1542, "/w|/bin/k"), SendOutcome::Answered);
  size_t open = 0;
  for (int fd : silent) open += still_open(fd);
  EXPECT_EQ(open, kMostWaitingSenders - 1) << "the last sender took a place too";
  EXPECT_FALSE(still_open(silent.front()));
  EXPECT_TRUE(still_open(silent.back()));
  for (int fd : silent) ::close(fd);
}

// A process of another user: the endpoint drops it unanswered, and it learns nothing.
TEST(Endpoint, RefusesSendersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  UnixInstanceChannel channel(folder.path(), ":1");
  std::atomic<int> calls = 0;
  auto endpoint = channel.open_endpoint(kNames, [&](uint64_t, std::string) { return ++calls, true; });
  ASSERT_TRUE(endpoint);
  ::chmod(channel.socket_path(kNames).c_str(), 0777);  // let the other user reach the socket at all

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is dropped before the user, because once the user id has changed the process may
    // no longer change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(channel.send(kNames, 1542, "/w|/bin/k") == SendOutcome::Answered ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user's message was answered; 3: could not change user";
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(channel.send(kNames, 1542, "x"), SendOutcome::Answered) << "this user's sender still gets through";
}

}  // namespace
}  // namespace weft::single_instance
