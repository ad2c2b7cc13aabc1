"""One copy per user and display: a second launch hands its arguments and working directory to the
running copy and ends; the running copy prints one line for it."""

import fcntl
import os
import queue
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import e2e_support as e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "bridge"))
import course_site  # noqa: E402

PROGRAM = "keyloft-test"
IDENTIFIER = "com.corvandel.app"
NOBODY = 65534
# The longest hand-over text that a first copy takes, in bytes.
LONGEST_HAND_OVER = 64 * 1024

# Every top page of the probe listens for "single-instance" on two targets and reports each
# delivery to the course site.
LISTENING_SCENARIO = """
const TARGETS = { Any: { kind: 'Any' }, Window: { kind: 'Window', label: 'elsewhere' } };
probe.run(['main', 'remoteWebview'], async () => {
  const internals = window.__WEFT_INTERNALS__;
  let deliveries = 0;
  for (const [name, target] of Object.entries(TARGETS)) {
    const handler = internals.transformCallback((event) => {
      deliveries += 1;
      probe.report(probe.label + ':' + name + ':' + deliveries, event);
    });
    const listened = await probe.settle(
        probe.invoke('plugin:event|listen', { event: 'single-instance', target, handler }));
    if (!listened.ok) return probe.report(probe.label + ':listening', listened);
  }
  probe.report(probe.label + ':listening', { ok: true });
});
"""


def guard_paths(folder, display):
    """The lock file and the socket of the guard for `display` in `folder`."""
    tag = "@" + display
    return (os.path.join(folder, IDENTIFIER + "-sim" + tag),
            os.path.join(folder, IDENTIFIER + "-sic." + IDENTIFIER + "-siw" + tag))


class RunningCopy:
    """A copy of the program whose standard output is read line by line."""

    def __init__(self, env=None):
        self.process = e2e.start(PROGRAM, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.decode("utf-8", "replace"))

    def next_line(self, timeout=10.0):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("the running copy printed no line within %.0f s" % timeout)

    def assert_silent(self, wait=0.5):
        time.sleep(wait)
        self.assert_no_line_yet()

    def assert_no_line_yet(self):
        if not self.lines.empty():
            raise AssertionError("unexpected line: %r" % self.lines.get())

    def stop(self):
        e2e.stop(self.process)


def launch(args=(), cwd=None, env=None, preexec_fn=None, timeout=20.0):
    """Runs a further launch to its end; returns its exit status and its standard error."""
    done = subprocess.run([e2e.binary(PROGRAM), *args], cwd=cwd, env=env, preexec_fn=preexec_fn,
                          capture_output=True, timeout=timeout)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def start_display(screen="1280x1024x24", timeout=10.0):
    """Starts an Xvfb of its own; returns the process and its display name. Xvfb picks a free display
    itself (and takes over one whose lock a dead server left behind)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
            piece = pipe.read(16) if ready else b""
            if not piece:
                stop_display(xvfb)
                raise AssertionError("the second display did not start")
            number += piece
    return xvfb, ":" + number.decode().strip()


def stop_display(xvfb):
    """Ends an Xvfb so that it removes its lock and socket (a killed one leaves both behind)."""
    xvfb.terminate()
    try:
        xvfb.wait(timeout=10)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()


class SecondLaunchTest(unittest.TestCase):
    def setUp(self):
        self.first = RunningCopy()
        self.addCleanup(self.first.stop)
        e2e.wait_for_window("Keyloft")
        self.folder = tempfile.mkdtemp(prefix="keyloft-lessons.")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_hands_over_arguments_and_folder_and_ends_with_status_zero_without_a_window(self):
        status, err = launch(["--flag1", "--flag2"], cwd=self.folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.first.next_line(),
                         'Keyloft, ["%s", "--flag1", "--flag2"], %s\n' % (e2e.binary(PROGRAM), self.folder))
        self.assertEqual(len(e2e.windows_named("Keyloft")), 1, "the second launch showed a window")
        self.assertIsNone(self.first.process.poll())

    def test_a_second_launch_writes_no_file_before_it_hands_over(self):
        # A home of its own shows what the second launch wrote: nothing of the program's, the web
        # engine's profile included.
        own_home = os.path.join(self.folder, "home")
        os.mkdir(own_home)
        env = dict(os.environ, HOME=own_home, XDG_CONFIG_HOME=own_home + "/.config",
                   XDG_DATA_HOME=own_home + "/.local/share", XDG_CACHE_HOME=own_home + "/.cache")
        status, err = launch(["--flag1"], cwd=self.folder, env=env)
        self.assertEqual(status, 0, err)
        self.first.next_line()
        written = sorted(os.path.relpath(os.path.join(folder, name), own_home)
                         for folder, _, names in os.walk(own_home) for name in names)
        self.assertEqual(written, [], "the second launch wrote into its home")

    def test_an_argument_with_a_bar_arrives_split_and_backslashes_are_doubled(self):
        status, err = launch(["a|b", "C:\\Work", 'say "hi"'], cwd=self.folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.first.next_line(),
                         'Keyloft, ["%s", "a", "b", "C:\\\\Work", "say \\"hi\\""], %s\n'
                         % (e2e.binary(PROGRAM), self.folder))

    def test_a_working_directory_that_cannot_be_read_travels_empty(self):
        gone = os.path.join(self.folder, "gone")
        os.mkdir(gone)
        # The launch starts in the folder, which is removed before the program runs.
        status, err = launch(["--flag1"], cwd=gone, preexec_fn=lambda: os.rmdir(gone))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.first.next_line(), 'Keyloft, ["%s", "--flag1"], \n' % e2e.binary(PROGRAM))

    def test_silent_peers_of_the_socket_hold_up_no_launch(self):
        _, socket_path = guard_paths(os.environ["XDG_RUNTIME_DIR"], os.environ["DISPLAY"])
        silent = []
        for _ in range(40):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(peer.close)
            peer.settimeout(2.0)
            peer.connect(socket_path)
            silent.append(peer)
        silent[-1].send(b"\x06\x06")  # half a header, then nothing
        status, err = launch(["--past-silent-peers"], cwd=self.folder)
        self.assertEqual(status, 0, err)
        self.assertIn('"--past-silent-peers"]', self.first.next_line())
        for peer in silent:
            peer.setblocking(False)
            with self.assertRaises(BlockingIOError, msg="a silent peer was dropped before the launch got through"):
                peer.recv(1)

    def test_a_hand_over_over_the_bound_is_refused_and_the_running_copy_carries_on(self):
        # A launch whose arguments are longer than the bound ends with a fatal error.
        status, err = launch(["a" * 40000, "b" * 40000], cwd=self.folder)
        self.assertEqual(status, 101, err)
        self.assertIn("bytes, more than the %d bytes that the running copy takes" % LONGEST_HAND_OVER, err)
        self.assertEqual(len(e2e.windows_named("Keyloft")), 1, "the refused launch showed a window")
        # A peer that announces 16 MiB is answered 0 (refused) without being read.
        _, socket_path = guard_paths(os.environ["XDG_RUNTIME_DIR"], os.environ["DISPLAY"])
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
            peer.settimeout(10.0)
            peer.connect(socket_path)
            peer.sendall(struct.pack("<QI", 1542, 16 * 1024 * 1024))
            try:
                # The running copy may answer and close before it has taken all of this; its
                # answer is read below either way.
                peer.sendall(b"|" * 65536)
            except (BrokenPipeError, ConnectionResetError):
                pass
            answer = b""
            while len(answer) < 8:
                chunk = peer.recv(8 - len(answer))
                if not chunk:
                    break
                answer += chunk
            self.assertEqual(answer, struct.pack("<Q", 0))
        self.first.assert_silent()
        status, err = launch(["--after-refusals"], cwd=self.folder)
        self.assertEqual(status, 0, err)
        self.assertIn('"--after-refusals"]', self.first.next_line())

    def test_every_launch_is_relayed_in_turn(self):
        for n in range(3):
            status, err = launch(["--n=%d" % n], cwd=self.folder)
            self.assertEqual(status, 0, err)
            self.assertIn('"--n=%d"]' % n, self.first.next_line())


class PagesReceiveTheEventTest(unittest.TestCase):
    """The program arranged with a local page in "main" and a course-site page in "remoteWebview"."""

    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite()
        scenario = tempfile.NamedTemporaryFile("w", suffix=".js", prefix="keyloft-single-instance-", delete=False)
        scenario.write(LISTENING_SCENARIO)
        scenario.close()
        cls.scenario = scenario.name
        windows = [course_site.window("main", "probe.html"),
                   course_site.window("remoteWebview", cls.site.origin + "/")]
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, cls.scenario)
        for label in ("main", "remoteWebview"):
            listening = cls.site.wait_report(label + ":listening", timeout=60)
            assert listening == {"ok": True}, (label, listening)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()
        os.unlink(cls.scenario)

    def test_every_page_listener_receives_event_payload_and_id(self):
        folder = tempfile.mkdtemp(prefix="keyloft-lessons.")
        self.addCleanup(shutil.rmtree, folder, True)
        status, err = launch(["--flag1", "--flag2"], cwd=folder)
        self.assertEqual(status, 0, err)
        for label in ("main", "remoteWebview"):
            ids = []
            for n, target in ((1, "Any"), (2, "Window")):
                delivery = self.site.wait_report("%s:%s:%d" % (label, target, n))
                self.assertEqual(set(delivery), {"event", "payload", "id"}, delivery)
                self.assertEqual(delivery["event"], "single-instance")
                self.assertEqual(delivery["payload"],
                                 {"args": [e2e.binary(PROGRAM), "--flag1", "--flag2"], "cwd": folder})
                ids.append(delivery["id"])
            self.assertTrue(all(isinstance(i, int) for i in ids) and ids[0] != ids[1], ids)
        self.assertIsNone(self.probe.process.poll())


class IndependentCopyTest(unittest.TestCase):
    def test_a_launch_on_another_display_runs_as_a_copy_of_its_own(self):
        first = RunningCopy()
        self.addCleanup(first.stop)
        e2e.wait_for_window("Keyloft")

        xvfb, display = start_display()
        self.addCleanup(stop_display, xvfb)

        other = RunningCopy(env=dict(os.environ, DISPLAY=display))
        self.addCleanup(other.stop)
        deadline = time.monotonic() + 20
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Keyloft$"],
                                   env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
            if found.stdout.split():
                break
            self.assertIsNone(other.process.poll(), "the launch on the other display ended")
            self.assertLess(time.monotonic(), deadline, "no window on the other display")
            time.sleep(0.1)
        first.assert_silent()

        # Each display keeps its own first copy.
        status, err = launch(["--here"])
        self.assertEqual(status, 0, err)
        self.assertIn('"--here"]', first.next_line())
        other.assert_no_line_yet()

    @unittest.skipUnless(os.geteuid() == 0, "needs root to hold a guard as another user")
    def test_a_guard_held_by_another_user_gets_nothing_and_the_launch_runs_on_its_own(self):
        folder = tempfile.mkdtemp(prefix="keyloft-shared-runtime.")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chown(folder, NOBODY, NOBODY)
        os.chmod(folder, 0o700)
        lock_path, socket_path = guard_paths(folder, os.environ["DISPLAY"])

        # Another user's process holds the lock and listens on the socket, and reports how many
        # bytes each connection brought.
        ready_read, ready_write = os.pipe()
        report_read, report_write = os.pipe()
        holder = os.fork()
        if holder == 0:
            try:
                os.close(ready_read)
                os.close(report_read)
                os.setgid(NOBODY)
                os.setuid(NOBODY)
                lock = open(lock_path, "w")
                fcntl.flock(lock, fcntl.LOCK_EX)
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                listener.bind(socket_path)
                os.chmod(socket_path, 0o777)
                listener.listen(4)
                os.write(ready_write, b"ready")
                while True:
                    connection, _ = listener.accept()
                    connection.settimeout(2.0)
                    received = b""
                    try:
                        while True:
                            chunk = connection.recv(65536)
                            if not chunk:
                                break
                            received += chunk
                    except socket.timeout:
                        pass
                    os.write(report_write, b"%d\n" % len(received))
                    connection.close()
            finally:
                os._exit(0)
        os.close(ready_write)
        os.close(report_write)
        self.addCleanup(os.close, report_read)
        holder_running = [True]

        def end_holder():
            if holder_running[0]:
                os.kill(holder, signal.SIGKILL)
                os.waitpid(holder, 0)
                holder_running[0] = False
        self.addCleanup(end_holder)
        self.assertEqual(os.read(ready_read, 5), b"ready")
        os.close(ready_read)

        copy = RunningCopy(env=dict(os.environ, XDG_RUNTIME_DIR=folder))
        self.addCleanup(copy.stop)
        e2e.wait_for_window("Keyloft")
        self.assertIsNone(copy.process.poll(), "the launch handed over to another user's copy")
        time.sleep(2.5)  # the holder's read of the connection ends
        end_holder()
        reports = b""
        while True:
            chunk = os.read(report_read, 1024)
            if not chunk:
                break
            reports += chunk
        self.assertEqual([int(n) for n in reports.split()], [0],
                         "the launch reached the other user's socket once and sent it nothing")


class CrashedCopyTest(unittest.TestCase):
    def test_a_killed_first_copy_leaves_nothing_that_blocks_the_next_launch(self):
        crashed = RunningCopy()
        e2e.wait_for_window("Keyloft")
        lock_path, socket_path = guard_paths(os.environ["XDG_RUNTIME_DIR"], os.environ["DISPLAY"])
        self.assertTrue(os.path.exists(socket_path))
        crashed.process.send_signal(signal.SIGKILL)
        crashed.process.wait(timeout=10)
        crashed.stop()
        self.assertTrue(os.path.exists(socket_path), "the killed copy's socket file stays behind")
        deadline = time.monotonic() + 10
        while e2e.windows_named("Keyloft"):
            self.assertLess(time.monotonic(), deadline, "the killed copy's window stayed")
            time.sleep(0.05)

        # The next launch becomes the first copy instead of handing over to nobody.
        successor = RunningCopy()
        self.addCleanup(successor.stop)
        e2e.wait_for_window("Keyloft")
        self.assertIsNone(successor.process.poll())
        status, err = launch(["--after-crash"])
        self.assertEqual(status, 0, err)
        self.assertIn('"--after-crash"]', successor.next_line())


class ExitTest(unittest.TestCase):
    def test_a_copy_that_ends_removes_its_socket_and_the_next_launch_is_first(self):
        first = RunningCopy()
        e2e.wait_for_window("Keyloft")
        lock_path, socket_path = guard_paths(os.environ["XDG_RUNTIME_DIR"], os.environ["DISPLAY"])
        self.assertTrue(os.path.exists(socket_path))
        e2e.close_window("Keyloft")
        self.assertEqual(first.process.wait(timeout=20), 0)
        first.stop()
        self.assertFalse(os.path.exists(socket_path), "the exit hook removes the socket")

        following = RunningCopy()
        self.addCleanup(following.stop)
        e2e.wait_for_window("Keyloft")
        self.assertIsNone(following.process.poll(), "the next launch ran as a second launch")


if __name__ == "__main__":
    unittest.main()
