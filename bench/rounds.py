"""Alternating rounds for end-to-end benchmarks: every contender runs alone, one after the other,
round after round (A B A B ...), so that the machine's load falls on all of them alike; figures
are reported as min / median / max over the rounds, and ratios are taken within each round."""

import statistics


def spread(values):
    """'median (min .. max)' of a list of numbers."""
    return "%s (%s .. %s)" % (fmt(statistics.median(values)), fmt(min(values)), fmt(max(values)))


def fmt(value):
    if abs(value) >= 100:
        return "%.0f" % value
    if abs(value) >= 10:
        return "%.1f" % value
    return "%.2f" % value


def load_average():
    """The machine's three load averages, as /proc/loadavg gives them."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def peak_rss_kib(pid):
    """A process's peak resident memory (VmHWM) in KiB, or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def alternate(contenders, rounds, run):
    """Runs run(contender, round) for each contender in turn, `rounds` times (A B A B ...).
    Returns {contender: [result of each round]}."""
    results = {c: [] for c in contenders}
    for r in range(rounds):
        for contender in contenders:
            results[contender].append(run(contender, r))
    return results


def ratios(numerators, denominators):
    """Per-round ratios of two lists of the same length."""
    return [n / d for n, d in zip(numerators, denominators)]
