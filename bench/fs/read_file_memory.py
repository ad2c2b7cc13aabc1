"""Peak host memory of one whole-file read: a local page reads a sparse file of the given size
with "read_file"; the driver reports whether the bytes arrived, how long it took on the page's
clock, and the peak resident memory (VmHWM) of the host process and of its web processes.

Contenders are bridge-probe binaries (for instance one built from main and one from a branch);
each round runs every contender alone, one after the other (A B A B ...), and the report gives
min / median / max over the rounds and the ratio of the host peaks within each round.

    tests/e2e/with-display python3 bench/fs/read_file_memory.py --size-mib 256 --rounds 3 \\
        --contender before=build/bench-fs/before/bridge-probe --contender after=build/bridge-probe

The file is made beside each contender (inside the program's folder, which the probe's pages may
read), sparse, so that it costs no disk.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures", "bridge"))
import course_site  # noqa: E402
import rounds  # noqa: E402

SCENARIO = os.path.join(HERE, "read_file_scenario.js")


def peak_kib(pid):
    """VmHWM of a process in KiB, 0 once it is gone."""
    return rounds.peak_rss_kib(pid) or 0


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def run_once(binary, path, timeout):
    site = course_site.CourseSite()
    probe = course_site.start_probe(binary, site, [course_site.window("main", "probe.html", title="fs-bench")],
                                    SCENARIO, {"file": path})
    try:
        web_peak = 0
        deadline = time.monotonic() + timeout
        report = None
        while report is None and time.monotonic() < deadline:
            for child in children(probe.process.pid):
                web_peak = max(web_peak, peak_kib(child))
            try:
                report = site.wait_report("read", timeout=0.5)
            except AssertionError:
                pass
        host_peak = peak_kib(probe.process.pid)
        for child in children(probe.process.pid):
            web_peak = max(web_peak, peak_kib(child))
        return {"report": report or {"ok": False, "value": "no answer within %d s" % timeout},
                "host_mib": host_peak / 1024, "web_mib": web_peak / 1024}
    finally:
        probe.stop()
        site.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mib", type=float, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--timeout", type=int, default=300)
    parser.add_argument("--contender", action="append", required=True, help="name=path of a bridge-probe")
    args = parser.parse_args()
    contenders = dict(c.split("=", 1) for c in args.contender)
    size = int(args.size_mib * 1024 * 1024)
    folders = {}
    files = {}
    for name, binary in contenders.items():
        folders[name] = tempfile.mkdtemp(prefix="fs-bench-", dir=os.path.dirname(os.path.realpath(binary)))
        files[name] = os.path.join(folders[name], "sparse.bin")
        with open(files[name], "wb") as f:
            f.truncate(size)
    print("file: %d bytes (sparse), rounds: %d" % (size, args.rounds))
    try:
        def one(name, r):
            figures = run_once(contenders[name], files[name], args.timeout)
            print("  round %d %-8s host peak %.0f MiB, web peak %.0f MiB, %s" % (
                r + 1, name, figures["host_mib"], figures["web_mib"], figures["report"]), flush=True)
            return figures

        results = rounds.alternate(list(contenders), args.rounds, one)
    finally:
        for folder in folders.values():
            shutil.rmtree(folder, ignore_errors=True)
    for name, figures in results.items():
        print("%-8s host peak MiB %s; web peak MiB %s" % (
            name, rounds.spread([f["host_mib"] for f in figures]), rounds.spread([f["web_mib"] for f in figures])))
    names = list(contenders)
    for other in names[1:]:
        per_round = rounds.ratios([f["host_mib"] for f in results[other]], [f["host_mib"] for f in results[names[0]]])
        print("host peak %s / %s per round: %s" % (other, names[0], ", ".join("%.2f" % x for x in per_round)))


if __name__ == "__main__":
    main()
