"""Large request bodies: what a 100 MB body costs the host, and whether other windows notice.

One page sends a body of --mb megabytes to an echo that answers from a worker thread, raw and as
JSON by the command scheme and then as JSON by the engine message channel (the scenario of
tests/fixtures/hostile/big_body_scenario.js; --roads takes fewer), while a second window greets
by the command scheme, one call after another. Each contender is a build of the bridge probe (a folder holding
bridge-probe and its web-process folder), started alone for each round, in alternating rounds
(A B A B ...). Per round: the host's peak resident memory (VmHWM, read once the page reported),
the second window's slowest and median greet, and each road's time as the page saw it; the report
gives min / median / max over the rounds and the ratio of the first contender to each other one,
round by round.

    tests/e2e/with-display python3 bench/bridge/large_body_rounds.py --rounds 4 \\
        before=/tmp/bridge-before after=build
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "bridge"))
import course_site  # noqa: E402
import rounds  # noqa: E402

SCENARIO = os.path.join(ROOT, "tests", "fixtures", "hostile", "big_body_scenario.js")


def peak_rss_mib(pid):
    kib = rounds.peak_rss_kib(pid)
    return float("nan") if kib is None else kib / 1024


ROADS = ("raw", "json", "fallbackJson")


def one_round(folder, megabytes, timeout, roads):
    site = course_site.CourseSite()
    windows = [course_site.window("big", "probe.html"), course_site.window("big-neighbour", "probe.html")]
    probe = course_site.start_probe(os.path.join(folder, "bridge-probe"), site, windows, SCENARIO,
                                    {"bigBodyBytes": megabytes * 1000 * 1000, "bigRoads": roads})
    try:
        deadline = time.monotonic() + timeout
        reports = {}
        for name in ("big:big", "big-neighbour:big"):
            while name not in reports:
                if probe.process.poll() is not None:
                    raise SystemExit("%s ended with status %s: %s" % (folder, probe.process.returncode,
                                                                       probe.stderr_lines[-5:]))
                if time.monotonic() > deadline:
                    raise SystemExit("%s: no report %s within %d s" % (folder, name, timeout))
                try:
                    reports[name] = site.wait_report(name, timeout=1)
                except AssertionError:
                    pass
        peak = peak_rss_mib(probe.process.pid)
    finally:
        probe.stop()
        site.close()
    big, neighbour = reports["big:big"], reports["big-neighbour:big"]
    figures = {"peak_rss_mib": peak, "slowest_greet_ms": neighbour["slowest"], "median_greet_ms": neighbour["median"]}
    for road in ROADS:
        if road not in roads:
            figures[road + "_ms"] = float("nan")
            continue
        outcome = big[road]
        if not outcome.get("ok") or outcome.get("same") is not True:
            raise SystemExit("%s: the %s road answered wrongly: %s" % (folder, road, outcome))
        figures[road + "_ms"] = outcome["ms"]
    if neighbour["failures"]:
        raise SystemExit("%s: %d greets of the second window failed" % (folder, neighbour["failures"]))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("contenders", nargs="+", help="name=folder with bridge-probe and web-process/")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--mb", type=int, default=100)
    parser.add_argument("--timeout", type=int, default=300)
    parser.add_argument("--roads", default=",".join(ROADS), help="comma-separated, of " + ", ".join(ROADS))
    args = parser.parse_args()
    folders = dict(c.split("=", 1) for c in args.contenders)
    names = list(folders)
    print("rounds: %d, body %d MB, roads %s, load average before: %s" % (args.rounds, args.mb, args.roads,
                                                                    rounds.load_average()))

    def run(name, r):
        figures = one_round(folders[name], args.mb, args.timeout, args.roads.split(","))
        print("  round %d %-8s peak RSS %6.0f MiB  slowest greet %6.0f ms  raw %5.0f ms  json %5.0f ms  "
              "fallback json %5.0f ms" % (r + 1, name, figures["peak_rss_mib"], figures["slowest_greet_ms"],
                                         figures["raw_ms"], figures["json_ms"], figures["fallbackJson_ms"]), flush=True)
        return figures

    results = rounds.alternate(names, args.rounds, run)
    print("median (min .. max) over %d rounds" % args.rounds)
    keys = ("peak_rss_mib", "slowest_greet_ms", "median_greet_ms") + tuple(road + "_ms" for road in args.roads.split(","))
    for name in names:
        print("  %-8s %s" % (name, "  ".join("%s %s" % (k, rounds.spread([f[k] for f in results[name]])) for k in keys)))
    first = names[0]
    for other in names[1:]:
        for k in ("peak_rss_mib", "slowest_greet_ms"):
            per_round = rounds.ratios([f[k] for f in results[first]], [f[k] for f in results[other]])
            print("  %s %s / %s per round: %s   %s" % (k, first, other, " ".join("%.2f" % x for x in per_round),
                                                     rounds.spread(per_round)))
    print("median greet of the second window, all rounds: %s" % {n: statistics.median(f["median_greet_ms"] for f in results[n])
                                                                 for n in names})


if __name__ == "__main__":
    main()
