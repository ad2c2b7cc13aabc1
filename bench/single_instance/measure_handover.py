"""Single-instance benchmark: what peers of the relay socket cost a running copy, for contender
builds of the program, each first copy started alone, in alternating rounds (A B A B ...).

Per round and contender a fresh first copy (own home and runtime folder) is started, then:
  idle-40    forty connections to its relay socket that send nothing; the seconds from the start
             of a second launch to its end (it hands over and ends with status 0)
  plain      the seconds from the start of a second launch to its end, nothing else going on
  small      one hand-over message of 16 "|" sent straight to the socket: the seconds until it
             is answered
  bound      one hand-over message of 64 KiB of "|" (the longest text a running copy takes, one
             empty argument per byte) sent straight to the socket: the seconds until it is
             answered (the relay has run on the main thread) and the growth of the first copy's
             peak resident set (VmHWM)
  big        one hand-over message of 16 MiB of "|": the growth of the peak resident set, and the
             seconds that a second launch started right after it takes to end

    tests/e2e/with-display python3 bench/single_instance/measure_handover.py \
        --contender before=/path/to/old/keyloft --contender after=build/keyloft --rounds 3

Printed: median (min .. max) over the rounds of each figure and, per round, the ratio of each
contender's figure to the first contender's.
"""

import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import rounds  # noqa: E402

IDENTIFIER = "com.corvandel.app"
HAND_OVER_TAG = 1542
IDLE_PEERS = 40
BOUND_BYTES = 64 * 1024
BIG_BYTES = 16 * 1024 * 1024


def socket_path(runtime):
    return os.path.join(runtime, IDENTIFIER + "-sic." + IDENTIFIER + "-siw@" + os.environ["DISPLAY"])


def peak_mib(pid):
    kib = rounds.peak_rss_kib(pid)
    if kib is None:
        raise SystemExit("no VmHWM for %d" % pid)
    return kib / 1024


def timed_launch(binary, env, args):
    started = time.monotonic()
    done = subprocess.run([binary, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=900)
    elapsed = time.monotonic() - started
    if done.returncode != 0:
        raise SystemExit("second launch ended with %d: %s" % (done.returncode, done.stderr[-400:]))
    return elapsed


def first_copy(binary):
    scratch = tempfile.mkdtemp(prefix="keyloft-bench-si.")
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(home)
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/.config",
               XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache")
    process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not os.path.exists(socket_path(runtime)):
        if time.monotonic() > deadline or process.poll() is not None:
            raise SystemExit("%s: no relay socket" % binary)
        time.sleep(0.05)
    timed_launch(binary, env, ["--ready"])  # ready once a launch is handed over
    return process, env, runtime, scratch


def connect(path):
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(path)
    return peer


def hand_over(path, size):
    """Sends a message of `size` "|" characters; True once answered (whatever the answer)."""
    with connect(path) as peer:
        try:
            peer.sendall(struct.pack("<QI", HAND_OVER_TAG, size) + b"|" * size)
            return len(peer.recv(8)) == 8
        except OSError:
            return False  # closed while sending: refused


def one_round(binary):
    process, env, runtime, scratch = first_copy(binary)
    try:
        path = socket_path(runtime)
        plain_seconds = timed_launch(binary, env, ["--plain"])
        # Forty silent peers; where the listen queue is shorter than forty some connects wait,
        # so each peer connects on a thread of its own.
        idle = []
        connectors = [threading.Thread(target=lambda: idle.append(connect(path)), daemon=True)
                      for _ in range(IDLE_PEERS)]
        for thread in connectors:
            thread.start()
        time.sleep(0.2)
        idle_seconds = timed_launch(binary, env, ["--after-idle-peers"])
        for thread in connectors:
            thread.join(timeout=900)
        for peer in idle:
            peer.close()

        started = time.monotonic()
        hand_over(path, 16)
        small_seconds = time.monotonic() - started
        before = peak_mib(process.pid)
        started = time.monotonic()
        hand_over(path, BOUND_BYTES)
        bound_seconds = time.monotonic() - started
        after_bound = peak_mib(process.pid)

        sender = threading.Thread(target=hand_over, args=(path, BIG_BYTES), daemon=True)
        sender.start()
        time.sleep(0.05)
        next_seconds = timed_launch(binary, env, ["--after-big"])
        sender.join(timeout=900)
        after_big = peak_mib(process.pid)
        return {"plain: second launch s": plain_seconds,
                "idle-40: second launch s": idle_seconds,
                "small: answered after s": small_seconds,
                "bound: answered after s": bound_seconds,
                "bound: peak RSS growth MiB": after_bound - before,
                "big: peak RSS growth MiB": after_big - after_bound,
                "big: next launch s": next_seconds}
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(scratch, True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--contender", action="append", required=True, help="NAME=PATH of a build of the program")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    contenders = dict(c.split("=", 1) for c in options.contender)
    names = list(contenders)
    results = rounds.alternate(names, options.rounds, lambda name, r: one_round(contenders[name]))
    for figure in results[names[0]][0]:
        print(figure)
        base = [record[figure] for record in results[names[0]]]
        for name in names:
            values = [record[figure] for record in results[name]]
            line = "  %-10s %s" % (name, rounds.spread(values))
            if name != names[0] and all(b > 0 for b in base):
                line += "   ratio per round: " + ", ".join(rounds.fmt(x) for x in rounds.ratios(values, base))
            print(line)


if __name__ == "__main__":
    main()
