"""Start-up benchmark: the program against bare web views, each started alone, in alternating
rounds (A B C A B C ...). For each start the probe reports the milliseconds from exec to the
window being mapped and to the splash card's colour (#F2F6F8) covering most of the card, read
back from the window's pixels; the host's peak resident set and the web engine's processes'
resident sets at that moment.

Contenders:
  keyloft        the program itself (build/keyloft), window "Keyloft"
  bare-trivial   a bare web view showing a trivial page of one block in the card's colour
  bare-splash    a bare web view showing the program's splash page from the embedded assets
  bare-trivial-cpu, bare-splash-cpu   the same with the engine's hardware acceleration off
  --program NAME=PATH   another build of the program, for a before/after comparison

    tests/e2e/with-display python3 bench/startup/run_rounds.py --build build --rounds 8

Printed: min / median / max over the rounds of each figure, and per round the ratio of the
program's time to card painted to the bare trivial page's, and of the web processes' memory.
"""

import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import rounds  # noqa: E402


def contenders(build):
    bare = os.path.join(build, "bench", "startup", "bench_bare_webview")
    return {
        "keyloft": ("Keyloft", [os.path.join(build, "keyloft")]),
        "bare-trivial": ("Bare web view", [bare, "trivial"]),
        "bare-splash": ("Bare web view", [bare, "splash"]),
        "bare-trivial-cpu": ("Bare web view", [bare, "trivial", "cpu"]),
        "bare-splash-cpu": ("Bare web view", [bare, "splash", "cpu"]),
    }


def probe(build, title, command, pixels):
    binary = os.path.join(build, "bench", "startup", "bench_startup_probe")
    out = subprocess.run([binary, "--title", title, "--pixels", str(pixels), "--"] + command,
                         capture_output=True, text=True, timeout=120)
    record = json.loads(out.stdout)
    if record["painted_ms"] is None:
        raise SystemExit("%s: the card was not painted (%s)" % (" ".join(command), out.stdout))
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--pixels", type=int, default=20000,
                        help="pixels of the card's colour that count as the card painted")
    parser.add_argument("--contenders", default="keyloft,bare-trivial,bare-splash")
    parser.add_argument("--nice", type=int, default=0)
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="another build of the program as a contender (for example a copy of build/keyloft "
                             "made before a change); name it in --contenders")
    args = parser.parse_args()
    if args.nice:
        os.nice(args.nice)
    table = contenders(args.build)
    programs = {"keyloft"}
    for given in args.program:
        name, _, path = given.partition("=")
        table[name] = ("Keyloft", [path])
        programs.add(name)
    names = args.contenders.split(",")
    print("rounds: %d, nice %d, load average before: %s" % (args.rounds, os.nice(0), rounds.load_average()))
    for name in names:  # warm the file cache and the engine's profile; not counted
        probe(args.build, *table[name], args.pixels)

    def one(name, r):
        record = probe(args.build, *table[name], args.pixels)
        print("  round %d %-16s mapped %6.0f ms  painted %6.0f ms  host peak %5.0f MiB  web %5.0f MiB %s" % (
            r + 1, name, record["mapped_ms"], record["painted_ms"], record["host_peak_kib"] / 1024,
            record["web_kib"] / 1024, record["web_by_name"]), flush=True)
        time.sleep(0.3)  # let the engine's processes go
        return record

    results = rounds.alternate(names, args.rounds, one)
    print("load average after: %s" % rounds.load_average())
    print("median (min .. max) over %d rounds" % args.rounds)
    for name in names:
        def column(key, scale=1.0):
            return rounds.spread([r[key] * scale for r in results[name]])
        print("  %-16s exec->mapped ms %-22s exec->painted ms %-22s host peak MiB %-20s web MiB %s" % (
            name, column("mapped_ms"), column("painted_ms"), column("host_peak_kib", 1 / 1024),
            column("web_kib", 1 / 1024)))
    if "bare-trivial" in results:
        for program in [name for name in names if name in programs]:
            for key, label in (("painted_ms", "painted"), ("web_kib", "web memory")):
                per_round = rounds.ratios([r[key] for r in results[program]], [r[key] for r in results["bare-trivial"]])
                print("  %s / bare-trivial %s per round: %s   %s" % (
                    program, label, " ".join("%.2f" % x for x in per_round), rounds.spread(per_round)))


if __name__ == "__main__":
    main()
