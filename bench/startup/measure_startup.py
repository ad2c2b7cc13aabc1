"""Start-up driver: wall time from process start to the "main" window mapped, and the host
process's peak resident set at that moment. Median of N runs (default 10).

Run under a display with a window manager, for example:
    tests/e2e/with-display python3 bench/startup/measure_startup.py build/keyloft
"""

import os
import statistics
import subprocess
import sys
import time


def mapped_window(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def one_run(binary):
    started = time.monotonic()
    process = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while mapped_window("Keyloft") is None:
            if process.poll() is not None:
                raise SystemExit("the program ended before its window appeared")
            time.sleep(0.002)
        elapsed = time.monotonic() - started
        rss = peak_rss_kib(process.pid)
    finally:
        process.kill()
        process.wait()
    # Let the web engine's processes go before the next run.
    time.sleep(0.5)
    return elapsed, rss


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/keyloft"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    one_run(binary)  # warm the file cache; not counted
    results = [one_run(binary) for _ in range(runs)]
    times = [r[0] for r in results]
    rss = [r[1] for r in results]
    print("runs: %d" % runs)
    print("start to window mapped: median %.0f ms (min %.0f, max %.0f)" %
          (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
    print("host peak RSS at that point: median %.1f MiB" % (statistics.median(rss) / 1024))


if __name__ == "__main__":
    main()
