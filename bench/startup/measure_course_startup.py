"""Start-up driver for the whole program on the stand-in course site: wall time from exec to the
course window mapped, and to the splash window hidden after the course page's "window-loaded".
Median, min and max of N runs (default 10), each with a fresh web profile.

The test variant's course site origin has a fixed port, so run it in its own network namespace
under a display with a window manager:
    tests/e2e/with-own-network tests/e2e/with-display python3 bench/startup/measure_course_startup.py build/keyloft-test
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures", "course"))
import stand_in_site  # noqa: E402


def windows(title, only_visible):
    command = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + ["--name", "^%s$" % title]
    return subprocess.run(command, capture_output=True, text=True).stdout.split()


def course_window_mapped():
    for window in windows("Tapwren", True):
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        width = re.search(r"Width:\s+(\d+)", info)
        # The course window is the wide one; the settings window shares its title.
        if width and int(width.group(1)) >= 1000 and "Map State: IsViewable" in info:
            return True
    return False


def one_run(binary):
    home = tempfile.mkdtemp(prefix="keyloft-bench-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    started = time.monotonic()
    process = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    course = splash_shown = splash_hidden = None
    try:
        deadline = started + 60
        while splash_hidden is None:
            if process.poll() is not None:
                raise SystemExit("the program ended during start-up")
            if time.monotonic() > deadline:
                raise SystemExit("the splash window was not hidden within 60 s")
            now = time.monotonic()
            if course is None and course_window_mapped():
                course = now
            visible = bool(windows("Keyloft", True))
            if visible and splash_shown is None:
                splash_shown = now
            if splash_shown is not None and course is not None and not visible:
                splash_hidden = now
            time.sleep(0.002)
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(home, ignore_errors=True)
    time.sleep(0.5)  # let the web engine's processes go
    return course - started, splash_hidden - started


def summary(name, values):
    values = [v * 1000 for v in values]
    return "%s: median %.0f ms (min %.0f, max %.0f)" % (name, statistics.median(values), min(values), max(values))


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/keyloft-test"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    site = stand_in_site.StandInSite()
    try:
        one_run(binary)  # warm the file cache; not counted
        results = [one_run(binary) for _ in range(runs)]
    finally:
        site.close()
    print("runs: %d" % runs)
    print(summary("exec to course window mapped", [r[0] for r in results]))
    print(summary("exec to splash window hidden after window-loaded", [r[1] for r in results]))


if __name__ == "__main__":
    main()
