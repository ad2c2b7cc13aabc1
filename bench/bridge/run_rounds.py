"""Bridge benchmark: "greet" through the whole bridge against a bare custom-scheme echo and a bare
web view with a bound function, each contender alone in its own process, in alternating rounds
(A B C A B C ...), on two roads: from a page of a custom scheme of the contender's own ("local"),
and from an https page on a loopback site, cross-origin, as the course page calls ("remote"). The
loopback site plays "course.localhost" with a self-signed certificate, which every contender
accepts for that host only.

The headline, on each road, is greet against echo-window-callbacks: the bare echo with the same
page-side callbacks the bridge's invoke defines, so that the ratio is what the rest of the bridge
costs.

Each round starts one process per contender (bench_bridge_contender); a process times several
samples of N calls, one at a time and with 16 in flight, on the host's clock. A contender's figure
for a round is the median of its samples. The report gives, over the rounds, min / median / max of
calls per second, of the mean latency of one call (calls in flight x elapsed / calls: the page's
own timer has 1 ms resolution, too coarse for one call), of the CPU time per call in the host and
in the web process, and of the ratio greet / echo and greet / bound taken within each round.

    tests/e2e/with-display python3 bench/bridge/run_rounds.py --build build --rounds 10 [--roads remote,local]

What the invoke's callbacks cost, the bridge's page side apart from them, and the host side:

    ... run_rounds.py --contenders greet,greet-fetch,greet-fetch-window-callbacks,echo,echo-window-callbacks

On a shared machine, --nice -10 (as root) lets the contenders win the CPU over other work, so that
the figures say more about the bridge than about the load. Each process also has a luck of its own
(where the scheduler puts the host and the engine's processes): two runs of one contender against
itself gave per-round ratios from 0.45 to 1.59 over four rounds. --cpus 2,3 pins every contender
and the engine processes it starts to those CPUs, which narrowed that to 0.84 .. 1.38 at one call
in flight and 0.88 .. 1.10 at sixteen; take ten rounds or more either way.

A contender written PATH@NAME runs NAME from another build's contender binary, so that two builds
of one contender alternate round by round (before and after a change):

    ... run_rounds.py --cpus 2,3 --rounds 10 --contenders greet,../old/build/bench/bridge/bench_bridge_contender@greet
"""

import argparse
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures"))
import rounds  # noqa: E402
import tls_server  # noqa: E402

IN_FLIGHT = [1, 16]
HEADLINE = ("greet", "echo-window-callbacks")


class _PageHandler(http.server.BaseHTTPRequestHandler):
    """Answers /bench?html=... with that html as the page."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        body = query.get("html", [""])[0].encode()
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class PageSite:
    """The remote road's loopback https site, on a free port."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="keyloft-bridge-site-")
        self.server = tls_server.TlsServer(("127.0.0.1", 0), _PageHandler, self.folder)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.origin = "https://%s:%d" % (tls_server.COURSE_HOST, self.server.server_address[1])

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)


def run_contender(binary, contender, samples, calls, pinning, page_origin):
    if "@" in contender:
        binary, contender = contender.split("@", 1)
    command = [binary, contender, "--in-flight", ",".join(map(str, IN_FLIGHT)), "--samples", str(samples), "--calls",
               str(calls)]
    if page_origin:
        command += ["--page-origin", page_origin]
    out = subprocess.run(pinning + command, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (contender, out.returncode, out.stderr[-2000:]))
    figures = {}
    for line in out.stdout.splitlines():
        record = json.loads(line)
        n = record["calls"]
        elapsed = statistics.median(record["elapsed_ms"])
        figures[record["in_flight"]] = {
            "calls_per_s": n / (elapsed / 1000),
            "latency_us": record["in_flight"] * elapsed * 1000 / n,
            "host_cpu_us": statistics.median(s.get("host", 0) for s in record["cpu_us"]) / n,
            "web_cpu_us": statistics.median(s.get("web", 0) for s in record["cpu_us"]) / n,
        }
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--samples", type=int, default=5)
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--contenders", default="greet,echo-window-callbacks,echo,bound",
                        help="comma-separated; the first is compared with each of the others")
    parser.add_argument("--roads", default="remote,local", help="remote (https page, cross-origin), local, or both")
    parser.add_argument("--nice", type=int, default=0)
    parser.add_argument("--cpus", default="", help="CPU list for taskset, e.g. 2,3; every contender runs pinned to it")
    args = parser.parse_args()
    pinning = ["taskset", "-c", args.cpus] if args.cpus else []
    if args.nice:
        os.nice(args.nice)
    contenders = args.contenders.split(",")
    roads = args.roads.split(",")
    binary = os.path.join(args.build, "bench", "bridge", "bench_bridge_contender")
    print("rounds: %d, samples per round: %d, calls per sample: %d, nice %d, cpus %s, roads %s, load average "
          "before: %s" % (args.rounds, args.samples, args.calls, os.nice(0), args.cpus or "any", ",".join(roads),
                          rounds.load_average()))
    site = PageSite() if "remote" in roads else None
    # Every contender on every road, all of them alternating round by round.
    runs = ["%s %s" % (contender, road) for road in roads for contender in contenders]

    def one(run, r):
        contender, road = run.rsplit(" ", 1)
        figures = run_contender(binary, contender, args.samples, args.calls, pinning,
                                site.origin if road == "remote" else None)
        print("  round %d %-30s %s" % (r + 1, run, "  ".join(
            "in flight %d: %.0f calls/s" % (n, figures[n]["calls_per_s"]) for n in IN_FLIGHT)), flush=True)
        return figures

    try:
        results = rounds.alternate(runs, args.rounds, one)
    finally:
        if site:
            site.close()
    print("load average after: %s" % rounds.load_average())

    def ratio_line(n, ours, theirs, label):
        per_round = rounds.ratios([f[n]["calls_per_s"] for f in results[ours]],
                                  [f[n]["calls_per_s"] for f in results[theirs]])
        print("  %s%s / %s calls/s per round: %s   %s" % (label, ours, theirs, " ".join("%.2f" % x for x in per_round),
                                                        rounds.spread(per_round)))

    for n in IN_FLIGHT:
        print("in flight %d: median (min .. max) over %d rounds" % (n, args.rounds))
        for run in runs:
            def column(key):
                return rounds.spread([f[n][key] for f in results[run]])
            print("  %-30s calls/s %-22s latency us %-20s cpu us/call host %-18s web %s" %
                  (run, column("calls_per_s"), column("latency_us"), column("host_cpu_us"), column("web_cpu_us")))
        for road in roads:
            if all(c in contenders for c in HEADLINE):
                ratio_line(n, "%s %s" % (HEADLINE[0], road), "%s %s" % (HEADLINE[1], road), "headline: ")
            first = "%s %s" % (contenders[0], road)
            for other in contenders[1:]:
                if (contenders[0], other) != HEADLINE:
                    ratio_line(n, first, "%s %s" % (other, road), "")


if __name__ == "__main__":
    main()
