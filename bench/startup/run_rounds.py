"""Start-up benchmark: the program against bare web views, each started alone, in alternating rounds
(A B A B ...), every start with a fresh profile. For each start the probe (bench_startup_probe)
reports the milliseconds from exec to the window being mapped and to its page painted, read back
from the window's own pixels: the course page's header colour (#2d5b88) for the course contenders,
the splash card's colour (#F2F6F8) for the splash ones. With --settle-ms it then reads every
process's RSS, PSS and anonymous PSS (smaps_rollup) and counts the web processes; with --idle-ms it
adds the CPU time and context switches of every process over an idle stretch.

Contenders:
  course        the test variant (build/keyloft-test) on the stand-in course site: exec to the course
                window ("Tapwren") showing the course page; the splash window's mapping is reported
  bare-course   a bare web view (bench_bare_webview course) of the same page, in a frameless window
                of the course window's size, with the same profile on disk and certificate handling
  keyloft       the program itself (build/keyloft), to the splash card painted
  bare-course-cpu   the same with the engine's hardware acceleration off
  bare-course-page  the same with a stand-in for the program's script interface (every call answers
                null at once), so that the course page opens its command stream from the site and
                posts its reports as it does in the program; plain bare-course gives the page no
                program, and the page stops at once
  bare-trivial  a bare web view showing a trivial page of one block in the card's colour
  bare-splash   a bare web view showing the program's splash page from the embedded assets
  bare-trivial-cpu, bare-splash-cpu   the same with the engine's hardware acceleration off
  --program NAME=PATH          another build of the program (splash), for a before/after comparison
  --course-program NAME=PATH   another build of the test variant (course)

The course contenders need the stand-in course site on its fixed port, so run them in a network
namespace of their own, under a display with a window manager:

    tests/e2e/with-own-network tests/e2e/with-display python3 bench/startup/run_rounds.py \\
        --build build --rounds 6 --cpus 4-7 --settle-ms 5000 [--idle-start-ms 45000 --idle-ms 30000]

--cpus pins each contender and every process it starts to those CPUs; the driver, the probe and
the stand-in site then run on the other CPUs. --timeline prints, per start, when the windows were
mapped, the engine's processes started, the site saw each connection and request, and the page was
painted, in milliseconds from exec.

Printed: min / median / max over the rounds of each figure, each process's memory and idle figures,
and per round the ratio of each contender to its bare counterparts (the course contenders to
bare-course and bare-course-page, the others to bare-trivial), when those ran.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures", "course"))
import rounds  # noqa: E402

CARD = "F2F6F8"
COURSE_HEADER = "2d5b88"
# The course contenders' ratios are to these bare views, when they ran.
COURSE_BASELINES = ("bare-course", "bare-course-page")
# The course window's size at the display's width (the controller's rule), for the bare view.
COURSE_SIZES = [(2400, (1600, 1000)), (1600, (1200, 800)), (0, (1030, 720))]


def screen_width():
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "dimensions:" in line:
            return int(line.split()[1].split("x")[0])
    return 1920


def course_size():
    width = screen_width()
    return next(size for above, size in COURSE_SIZES if width > above)


class Contender:
    def __init__(self, title, command, colour=CARD, pixels=20000, site=False, also_title=None, baselines=()):
        self.title, self.command, self.colour, self.pixels = title, command, colour, pixels
        self.site, self.also_title, self.baselines = site, also_title, baselines


def contenders(build, site_url):
    bare = os.path.join(build, "bench", "startup", "bench_bare_webview")
    width, height = course_size()
    course = dict(colour=COURSE_HEADER, pixels=20000, site=True, baselines=COURSE_BASELINES)
    return {
        "course": Contender("Tapwren", [os.path.join(build, "keyloft-test")], also_title="Keyloft", **course),
        "bare-course": Contender("Bare web view", [bare, "course", site_url, "%dx%d" % (width, height)], **course),
        "bare-course-cpu": Contender("Bare web view", [bare, "course", site_url, "%dx%d" % (width, height), "cpu"],
                                     **course),
        "bare-course-page": Contender("Bare web view", [bare, "course", site_url, "%dx%d" % (width, height), "page"],
                                      **course),
        "keyloft": Contender("Keyloft", [os.path.join(build, "keyloft")], baselines=("bare-trivial",)),
        "bare-trivial": Contender("Bare web view", [bare, "trivial"]),
        "bare-splash": Contender("Bare web view", [bare, "splash"], baselines=("bare-trivial",)),
        "bare-trivial-cpu": Contender("Bare web view", [bare, "trivial", "cpu"], baselines=("bare-trivial",)),
        "bare-splash-cpu": Contender("Bare web view", [bare, "splash", "cpu"], baselines=("bare-trivial",)),
    }


class SiteLog:
    """When the stand-in site accepted each connection and answered each request (monotonic ms)."""

    def __init__(self, stand_in_site, tls_server):
        self.events = []
        self.lock = threading.Lock()
        log = self

        accept = tls_server.TlsServer.finish_request
        def finish_request(server, request, address):
            log.add("connection")
            return accept(server, request, address)
        tls_server.TlsServer.finish_request = finish_request

        get = stand_in_site._Handler.do_GET
        def do_get(handler):
            log.add("GET " + handler.path.partition("?")[0])
            return get(handler)
        stand_in_site._Handler.do_GET = do_get

    def add(self, what):
        with self.lock:
            self.events.append((time.monotonic() * 1000, what))

    def take(self):
        with self.lock:
            events, self.events = self.events, []
        return events


def probe(build, contender, args, pinning):
    binary = os.path.join(build, "bench", "startup", "bench_startup_probe")
    home = tempfile.mkdtemp(prefix="keyloft-bench-profile-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    command = [binary, "--title", contender.title, "--colour", contender.colour, "--pixels", str(contender.pixels),
               "--timeout-ms", "30000", "--settle-ms", str(args.settle_ms), "--idle-start-ms", str(args.idle_start_ms),
               "--idle-ms", str(args.idle_ms)]
    if contender.also_title:
        command += ["--also-title", contender.also_title]
    try:
        out = subprocess.run(command + ["--"] + pinning + contender.command, capture_output=True, text=True,
                             timeout=120 + (args.settle_ms + args.idle_start_ms + args.idle_ms) / 1000, env=env)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return json.loads(out.stdout)


# A start whose page is not painted within the probe's time is reported and made again, up to this
# many times in a row; the summary counts them.
STARTS_PER_ROUND = 3


def timeline(record, site_events):
    """The start's events in milliseconds from exec, in order."""
    events = [(record["mapped_ms"], "window mapped"), (record["painted_ms"], "page painted")]
    if record.get("also_mapped_ms") is not None:
        events.append((record["also_mapped_ms"], "other window mapped"))
    events += [(ms, name + " started") for name, ms in record["started"]]
    start = record["exec_monotonic_ms"]
    events += [(ms - start, what) for ms, what in site_events if ms >= start]
    return "  ".join("%.0f %s" % (ms, what) for ms, what in sorted(events))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--contenders", default="course,bare-course")
    parser.add_argument("--cpus", default="", help="CPU list for taskset, e.g. 4-7; every contender runs pinned to it")
    parser.add_argument("--settle-ms", type=int, default=0,
                        help="after the paint, wait this long and read every process's memory")
    parser.add_argument("--idle-start-ms", type=int, default=0, help="start of the idle stretch, from the paint")
    parser.add_argument("--idle-ms", type=int, default=0, help="length of the idle stretch (CPU time, switches)")
    parser.add_argument("--timeline", action="store_true", help="print each start's events")
    parser.add_argument("--nice", type=int, default=0)
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="another build of the program (splash) as a contender; name it in --contenders")
    parser.add_argument("--course-program", action="append", default=[], metavar="NAME=PATH",
                        help="another build of the test variant (course) as a contender; name it in --contenders")
    args = parser.parse_args()
    if args.nice:
        os.nice(args.nice)
    pinning = []
    if args.cpus:
        pinning = ["taskset", "-c", args.cpus]
        # The driver, the probe and the stand-in site keep out of the contenders' CPUs.
        rest = set(os.sched_getaffinity(0)) - parse_cpus(args.cpus)
        if rest:
            os.sched_setaffinity(0, rest)
    names = args.contenders.split(",")

    import stand_in_site  # noqa: E402
    import tls_server  # noqa: E402
    site_url = "https://%s:%d/app/index.html" % (tls_server.COURSE_HOST, stand_in_site.DEFAULT_PORT)
    table = contenders(args.build, site_url)
    for given in args.program:
        name, _, path = given.partition("=")
        table[name] = Contender("Keyloft", [path], baselines=("bare-trivial",))
    for given in args.course_program:
        name, _, path = given.partition("=")
        table[name] = Contender("Tapwren", [path], also_title="Keyloft", colour=COURSE_HEADER, site=True,
                                baselines=COURSE_BASELINES)
    site = log = None
    if any(table[name].site for name in names):
        log = SiteLog(stand_in_site, tls_server)
        site = stand_in_site.StandInSite()

    print("rounds: %d, nice %d, cpus %s, load average before: %s" % (args.rounds, os.nice(0), args.cpus or "any",
                                                                     rounds.load_average()), flush=True)
    try:
        for name in names:  # warm the file cache; not counted
            probe(args.build, table[name], argparse.Namespace(settle_ms=0, idle_start_ms=0, idle_ms=0), pinning)
        if log:
            log.take()

        unpainted = {name: 0 for name in names}

        def one(name, r):
            for _ in range(STARTS_PER_ROUND):
                record = probe(args.build, table[name], args, pinning)
                events = log.take() if log else []
                if record["painted_ms"] is not None:
                    break
                unpainted[name] += 1
                print("  round %d %-14s NOT PAINTED (mapped %s ms, ended: %s)" % (
                    r + 1, name, record["mapped_ms"], record.get("ended")), flush=True)
                time.sleep(0.5)
            else:
                raise SystemExit("%s: the page was not painted in %d starts" % (name, STARTS_PER_ROUND))
            line = "  round %d %-14s mapped %6.0f ms  painted %6.0f ms" % (r + 1, name, record["mapped_ms"],
                                                                          record["painted_ms"])
            if record.get("also_mapped_ms") is not None:
                line += "  splash mapped %5.0f ms" % record["also_mapped_ms"]
            memory = record.get("memory")
            if memory:
                line += "  RSS/PSS/anon PSS %4.0f/%4.0f/%4.0f MiB, %d web" % (
                    memory["rss_kib"] / 1024, memory["pss_kib"] / 1024, memory["pss_anon_kib"] / 1024,
                    memory["web_processes"])
            idle = record.get("idle")
            if idle:
                line += "  idle %4.0f ms CPU, %d switches" % (idle["cpu_ms"], idle["switches"])
            print(line, "(load %s)" % rounds.load_average(), flush=True)
            if args.timeline:
                print("      " + timeline(record, events), flush=True)
                print("      CPU ms to paint: " + "  ".join("%s %.0f" % item for item in sorted(record["cpu_ms_at_paint"].items())),
                      flush=True)
            time.sleep(0.5)  # let the engine's processes go
            return record

        results = rounds.alternate(names, args.rounds, one)
    finally:
        if site:
            site.close()
    print("load average after: %s" % rounds.load_average())
    print("starts not painted: " + ", ".join("%s %d" % item for item in unpainted.items()))
    report(names, table, results, args.rounds)


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return cpus


def by_process(readings):
    """Each process's entries over the rounds' readings (memory or idle), named as the kernel names
    it, numbered where a round has several of one name, in the order they started (the program
    first, then by process id); with the number of such processes per round."""
    found = {}
    for reading in readings:
        seen = {}
        for p in reading["processes"]:
            seen[p["name"]] = seen.get(p["name"], 0) + 1
            same = sum(1 for q in reading["processes"] if q["name"] == p["name"])
            found.setdefault(p["name"] + (" #%d" % seen[p["name"]] if same > 1 else ""), []).append(p)
    return [(process, entries, len(entries) / len(readings)) for process, entries in sorted(found.items())]


def report(names, table, results, count):
    print("median (min .. max) over %d rounds" % count)

    def figures(record):
        out = {"mapped ms": record["mapped_ms"], "painted ms": record["painted_ms"],
               "CPU ms to paint": sum(record["cpu_ms_at_paint"].values())}
        if record.get("also_mapped_ms") is not None:
            out["splash mapped ms"] = record["also_mapped_ms"]
        memory = record.get("memory")
        if memory:
            out["RSS MiB"] = memory["rss_kib"] / 1024
            out["PSS MiB"] = memory["pss_kib"] / 1024
            out["anon PSS MiB"] = memory["pss_anon_kib"] / 1024
            out["web processes"] = memory["web_processes"]
        idle = record.get("idle")
        if idle:
            out["idle CPU ms"] = idle["cpu_ms"]
            out["idle switches"] = idle["switches"]
        return out

    for name in names:
        rows = [figures(r) for r in results[name]]
        print("  %s" % name)
        for key in rows[0]:
            print("    %-17s %s" % (key, rounds.spread([row[key] for row in rows])))
        memory = [r["memory"] for r in results[name] if r.get("memory")]
        for process, entries, per_round in by_process(memory):
            print("    %-19s x%.0f  RSS %s  PSS %s  anon PSS %s MiB" % (
                process, per_round, rounds.spread([e["rss_kib"] / 1024 for e in entries]),
                rounds.spread([e["pss_kib"] / 1024 for e in entries]),
                rounds.spread([e["pss_anon_kib"] / 1024 for e in entries])))
        idle = [r["idle"] for r in results[name] if r.get("idle")]
        for process, entries, per_round in by_process(idle):
            print("    %-19s x%.0f  idle CPU %s ms  switches %s" % (
                process, per_round, rounds.spread([e["cpu_ms"] for e in entries]),
                rounds.spread([e["switches"] for e in entries])))
    for name in names:
        for baseline in table[name].baselines:
            if baseline not in results or baseline == name:
                continue
            ours, theirs = [figures(r) for r in results[name]], [figures(r) for r in results[baseline]]
            for key in ours[0]:
                if key not in theirs[0] or key == "web processes":
                    continue
                per_round = rounds.ratios([o[key] for o in ours], [t[key] or 1e-9 for t in theirs])
                print("  %s / %s %-14s per round: %s   %s" % (name, baseline, key,
                                                               " ".join("%.2f" % x for x in per_round),
                                                               rounds.spread(per_round)))


if __name__ == "__main__":
    main()
