"""Helpers for the end-to-end tests: start the program, find its windows, read their geometry."""

import json
import os
import re
import subprocess
import time

BUILD_DIR = os.environ.get("KEYLOFT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


def binary(name):
    return os.path.join(BUILD_DIR, name)


def start(name="keyloft", args=(), **kwargs):
    return subprocess.Popen([binary(name), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def windows_named(title):
    """X ids of the visible top-level client windows whose name is exactly `title`."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                           capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


def wait_for_window(title, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ids = windows_named(title)
        if ids:
            return ids[0]
        time.sleep(0.05)
    raise AssertionError("no window titled %r appeared within %.0f s" % (title, timeout))


def geometry(window_id):
    """(x, y, width, height) of a window's client area in root coordinates."""
    info = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True, check=True).stdout
    def field(name):
        return int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def cardinals(window_id, prop):
    out = subprocess.run(["xprop", "-id", str(window_id), prop], capture_output=True, text=True).stdout
    if "=" not in out:
        return None
    return [int(v) for v in out.split("=", 1)[1].replace(" ", "").split(",")]


def root_cardinals(prop):
    out = subprocess.run(["xprop", "-root", prop], capture_output=True, text=True).stdout
    return [int(v) for v in out.split("=", 1)[1].replace(" ", "").split(",")]


def wm_name(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_NAME"], capture_output=True, text=True).stdout
    match = re.search(r'= "(.*)"', out)
    return match.group(1) if match else None


def close_window(title, timeout=20.0):
    """Asks the window manager to close the window, as the learner's close button does. A window
    that the window manager does not list yet (just mapped, on a loaded machine) is asked again
    until it is listed; a window never listed fails the test."""
    deadline = time.monotonic() + timeout
    while subprocess.run(["wmctrl", "-F", "-c", title], capture_output=True).returncode != 0:
        if time.monotonic() > deadline:
            raise AssertionError("the window manager lists no window titled %r" % title)
        time.sleep(0.1)


def stop(process):
    if process.poll() is None:
        process.kill()
    process.communicate(timeout=10)


def install_recording_handler(data_home, types):
    """Makes the opener fixture's recording handler (tests/fixtures/opener_os_process) the default
    program for each of `types` (MIME types and x-scheme-handler/... kinds) in this data folder."""
    applications = os.path.join(data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    handler = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "opener_os_process",
                           "default_handler.py")
    with open(os.path.join(applications, "keyloft-recorder.desktop"), "w") as desktop:
        desktop.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=%s;\n"
                      % (handler, ";".join(types)))
    with open(os.path.join(applications, "mimeapps.list"), "w") as defaults:
        defaults.write("[Default Applications]\n")
        for kind in types:
            defaults.write("%s=keyloft-recorder.desktop\n" % kind)


def process_mib(pid, file, field):
    """A kB field of one of the process's /proc files ("status", "smaps_rollup"), in MiB."""
    with open("/proc/%d/%s" % (pid, file)) as lines:
        for line in lines:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no %s in /proc/%d/%s" % (field, pid, file))


def processes_with_environment(marker):
    """Ids of the running processes whose environment holds `marker` (an exact "NAME=value")."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if marker.encode() in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def tray_host(*args, timeout=20):
    """Runs the test notification-area host with `args` and returns what it printed, read as JSON."""
    out = subprocess.run([binary("tray-host"), *map(str, args)], capture_output=True, text=True, timeout=timeout)
    if out.returncode != 0:
        raise AssertionError("tray-host %s failed: %s" % (args, out.stderr))
    return json.loads(out.stdout)
