"""Window-service driver: a query round trip ("plugin:window|is_visible") and a setter
("plugin:window|set_position") against "greet" on the same page, in alternating rounds; and the
time from "plugin:webview|create_webview_window" leaving the page to the new window mapped.

Run under the e2e display runner after a build:
    tests/e2e/with-display python3 bench/window/measure_window.py [build-dir] [rounds] [creations]
"""

import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures", "bridge"))
import course_site  # noqa: E402


def mapped(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    return bool(out)


class MapWatcher:
    """Notes the wall time (ms) at which each window "Bench <i>" is first seen mapped."""

    def __init__(self, count):
        self.seen = {}
        self.count = count
        self.stop = False
        threading.Thread(target=self._watch, daemon=True).start()

    def _watch(self):
        while not self.stop and len(self.seen) < self.count:
            i = len(self.seen)
            if mapped("Bench %d" % i):
                self.seen[i] = time.time() * 1000
            else:
                time.sleep(0.001)


def spread(values):
    return "min %.3f  median %.3f  max %.3f" % (min(values), statistics.median(values), max(values))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    creations = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    site = course_site.CourseSite()
    windows = [course_site.window("main", "bench.html", title="Bench main")]
    probe = course_site.start_probe(os.path.join(build, "bridge-probe"), site, windows,
                                    os.path.join(HERE, "window_bench.js"),
                                    config={"rounds": rounds, "creations": creations})
    try:
        results = site.wait_report("rounds", timeout=600)
        print("ms per call, %d rounds of sequential batches (order alternating each round)" % rounds)
        for name in ("greet", "is_visible", "set_position"):
            print("  %-13s %s" % (name, spread([r[name] for r in results])))
        for name in ("is_visible", "set_position"):
            ratios = [r[name] / r["greet"] for r in results]
            print("  %-13s / greet per round: %s" % (name, spread(ratios)))

        to_mapped, to_resolved = [], []
        watcher = MapWatcher(creations)
        for i in range(creations):
            created = site.wait_report("created", timeout=60)
            assert created["answer"]["ok"], created
            while i not in watcher.seen:
                time.sleep(0.002)
            to_mapped.append(watcher.seen[i] - created["sent"])
            to_resolved.append(created["resolved"] - created["sent"])
            site.reported.add("mapped-%d" % i)
        site.wait_report("done", timeout=60)
        print("create_webview_window, %d windows (ms)" % creations)
        print("  call answered  %s" % spread(to_resolved))
        print("  window mapped  %s" % spread(to_mapped))
    finally:
        probe.stop()
        site.close()


if __name__ == "__main__":
    main()
