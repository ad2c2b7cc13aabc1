"""Cost of the largest menus a page may build: a flat menu of --entries entries shown as a context
menu, and that menu and one of --shared-levels levels whose submenus hold the level below twice
attached to tray icons. Reports, per contender, the page's time for the popup and for each tray
icon, the time the test tray host takes to read both icons with their whole menu layouts, and the
host's peak resident memory.

Contenders are bridge-probe binaries (for instance one built from main and one from a branch);
each round runs every contender alone, one after the other (A B A B ...), and the report gives
min / median / max over the rounds and the ratios within each round.

    tests/e2e/with-display python3 bench/menu_tray/menu_rounds.py --rounds 3 \\
        --contender before=/tmp/before/bridge-probe --contender after=build/bridge-probe

The tray host is build/tray-host (--tray-host to change it).
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "bridge"))
import course_site  # noqa: E402
import rounds  # noqa: E402

SCENARIO = os.path.join(HERE, "menu_scenario.js")


def run_once(binary, tray_host, entries, shared_levels, timeout):
    watcher = subprocess.Popen([tray_host, "watcher"], stdout=subprocess.PIPE, text=True)
    assert watcher.stdout.readline().strip() == "ready"
    site = course_site.CourseSite()
    probe = course_site.start_probe(binary, site, [course_site.window("main", "probe.html", title="menu-bench")],
                                    SCENARIO, {"entries": entries, "sharedLevels": shared_levels})
    try:
        site.wait_report("popup", timeout=timeout)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        site.reported.add("step:tray")
        report = site.wait_report("bench", timeout=timeout)
        start = time.monotonic()
        listed = subprocess.run([tray_host, "list"], capture_output=True, text=True, timeout=timeout)
        list_ms = (time.monotonic() - start) * 1000
        menus = sorted(len(json.dumps(item.get("menu"))) for item in json.loads(listed.stdout or "[]"))
        return {"report": report, "list_ms": list_ms, "layout_chars": menus,
                "host_mib": (rounds.peak_rss_kib(probe.process.pid) or 0) / 1024}
    finally:
        probe.stop()
        site.close()
        watcher.kill()
        watcher.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--entries", type=int, default=1000)
    parser.add_argument("--shared-levels", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--tray-host", default=os.path.join(ROOT, "build", "tray-host"))
    parser.add_argument("--contender", action="append", required=True, help="NAME=PATH of a bridge-probe")
    args = parser.parse_args()
    contenders = dict(c.split("=", 1) for c in args.contender)
    print("load average before: %s" % rounds.load_average())
    results = rounds.alternate(list(contenders), args.rounds,
                               lambda name, _: run_once(contenders[name], args.tray_host, args.entries,
                                                        args.shared_levels, args.timeout))
    for name, runs in results.items():
        failed = [r["report"] for r in runs if not (r["report"]["popup"]["ok"] and r["report"]["trayFlat"]["ok"]
                                                    and r["report"]["trayShared"]["ok"])]
        print("%s: popup %s ms, tray flat %s ms, tray shared %s ms, host reads both %s ms, host peak %s MiB%s"
              % (name, rounds.spread([r["report"]["popup"]["ms"] for r in runs]),
                 rounds.spread([r["report"]["trayFlat"]["ms"] for r in runs]),
                 rounds.spread([r["report"]["trayShared"]["ms"] for r in runs]),
                 rounds.spread([r["list_ms"] for r in runs]), rounds.spread([r["host_mib"] for r in runs]),
                 "; failures: %s" % failed if failed else ""))
    names = list(contenders)
    for other in names[1:]:
        for key, pick in (("popup", lambda r: r["report"]["popup"]["ms"]), ("host reads", lambda r: r["list_ms"]),
                          ("host peak", lambda r: r["host_mib"])):
            print("%s / %s, %s: %s" % (other, names[0], key,
                                       rounds.spread(rounds.ratios([pick(r) for r in results[other]],
                                                                   [pick(r) for r in results[names[0]]]))))
    print("load average after: %s" % rounds.load_average())


if __name__ == "__main__":
    main()
