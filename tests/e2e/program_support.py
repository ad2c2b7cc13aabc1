"""The whole program in the real engine: the test variant started against the stand-in course
site, with helpers that read what the learner sees (windows, their state and placement) from X."""

import json
import os
import queue
import re
import subprocess
import sys
import threading
import time

import e2e_support as e2e

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
sys.path.insert(0, os.path.join(FIXTURES, "course"))
import stand_in_site  # noqa: E402

PROGRAM = "keyloft-test"
SPLASH, COURSE, SETTINGS = "main", "remoteWebview", "configWebview"
SPLASH_TITLE, DISPLAY_TITLE = "Keyloft", "Tapwren"


class Program:
    """A running copy of the test variant; its standard output is read line by line."""

    def __init__(self, args=(), env=None):
        self.process = e2e.start(PROGRAM, args, env=dict(os.environ, **(env or {})))
        self.lines = queue.Queue()
        self._readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True),
                         threading.Thread(target=self._read, args=(self.process.stderr, None), daemon=True)]
        for reader in self._readers:
            reader.start()
        self.stderr = []

    def _read(self, stream, lines):
        for line in stream:
            text = line.decode("utf-8", "replace")
            if lines is not None:
                lines.put(text)
            else:
                self.stderr.append(text)

    def next_line(self, timeout=10.0):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("the program printed no line within %.0f s" % timeout)

    def wait(self, timeout=20.0):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)


class TrayHost:
    """The test notification-area host (tests/e2e/tray_host) on the run's session bus."""

    def __init__(self):
        self.watcher = subprocess.Popen([e2e.binary("tray-host"), "watcher"], stdout=subprocess.PIPE, text=True)
        assert self.watcher.stdout.readline().strip() == "ready"

    @staticmethod
    def run(*args):
        out = subprocess.run([e2e.binary("tray-host"), *map(str, args)], capture_output=True, text=True, timeout=20)
        if out.returncode != 0:
            raise AssertionError("tray-host %s failed: %s" % (args, out.stderr))
        return json.loads(out.stdout) if out.stdout.strip() else None

    def items(self):
        return self.run("list")

    def choose(self, caption):
        """Clicks the entry of the program's tray menu with that caption."""
        eventually(lambda: self.items(), 20, "the tray icon")
        return self.run("choose", 0, caption)

    def stop(self):
        self.watcher.kill()
        self.watcher.wait()


def program_processes():
    """Ids of the running processes of the test build that this run started. Suites run side by side,
    each under a display of its own with a scratch folder of its own (tests/e2e/with-display), which
    every process started in it inherits; another suite's copies of the program are not counted, and
    so are never killed here either."""
    target = os.path.realpath(e2e.binary(PROGRAM))
    scratch = os.environ.get("KEYLOFT_E2E_SCRATCH")
    if scratch is None:
        pids = [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]
    else:
        pids = e2e.processes_with_environment("KEYLOFT_E2E_SCRATCH=" + scratch)
    found = []
    for pid in pids:
        try:
            if os.path.realpath(os.readlink("/proc/%d/exe" % pid)) == target:
                found.append(pid)
        except OSError:
            continue
    return found


def command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
        return [part.decode() for part in cmdline.read().split(b"\0")[:-1]]


def second_launch(args=(), timeout=20.0):
    """Launches another copy, which hands over to the running one; returns its exit status."""
    process = e2e.start(PROGRAM, args)
    out, err = process.communicate(timeout=timeout)
    return process.returncode


def eventually(check, timeout=10.0, what="the condition"):
    """The first true value of `check()` within `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("%s did not hold within %.0f s" % (what, timeout))
        time.sleep(0.05)


def mapped(window_id):
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def all_windows_named(title):
    """X ids of the top-level client windows named `title`, mapped or not."""
    found = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


def wm_state(window_id):
    """The _NET_WM_STATE atoms of a window, without their prefix."""
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_STATE"], capture_output=True, text=True).stdout
    if "=" not in out:
        return set()
    return {atom.strip().replace("_NET_WM_STATE_", "") for atom in out.split("=", 1)[1].split(",") if atom.strip()}


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    match = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(match.group(1), 16) if match else None


def frame_extents(window_id):
    return e2e.cardinals(window_id, "_NET_FRAME_EXTENTS") or [0, 0, 0, 0]


def work_area():
    return tuple(e2e.root_cardinals("_NET_WORKAREA")[:4])


def size_hints(window_id):
    return subprocess.run(["xprop", "-id", str(window_id), "WM_NORMAL_HINTS"], capture_output=True, text=True).stdout


class Windows:
    """The program's windows as X shows them. The course and settings windows share the display
    title; the course window is the one at least 1000 pixels wide."""

    def __init__(self):
        self.splash = None
        self.course = None

    def find(self, timeout=30.0):
        self.splash = eventually(lambda: (all_windows_named(SPLASH_TITLE) or [None])[0], timeout, "the splash window")
        self.course = eventually(self._course, timeout, "the course window")
        return self

    def _course(self):
        for window in all_windows_named(DISPLAY_TITLE):
            if e2e.geometry(window)[2] >= 1000:
                return window
        return None

    def settings(self):
        return [window for window in all_windows_named(DISPLAY_TITLE)
                if mapped(window) and e2e.geometry(window)[2] < 1000]
