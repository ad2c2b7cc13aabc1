"""Hostile pages against the command bridge in the real engine: bodies the engine cannot read,
from every road a page has to the shell's schemes."""

import os
import sys
import tempfile
import time
import unittest

import e2e_support as e2e

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
sys.path.insert(0, os.path.join(FIXTURES, "bridge"))
import course_site  # noqa: E402

GREETING = {"ok": True, "value": "Hello, Ada! You've been greeted from C++!"}


def fixture(name):
    with open(os.path.join(FIXTURES, "hostile", name)) as f:
        return f.read()


def wait_reports(probe, site, names, timeout=90):
    """The reports of these names; fails at once when the host process has ended."""
    deadline = time.monotonic() + timeout
    reports = {}
    for name in names:
        while name not in reports:
            if probe.process.poll() is not None:
                raise AssertionError("the host ended with status %s: %s" % (probe.process.returncode, probe.stderr_lines[-5:]))
            if time.monotonic() > deadline:
                raise AssertionError("no report %r within %.0f s" % (name, timeout))
            try:
                reports[name] = site.wait_report(name, timeout=1)
            except AssertionError:
                pass
    return reports


def scenario_file(*names):
    """A scenario made of these fixture files, in order; its absolute path."""
    script = tempfile.NamedTemporaryFile("w", suffix=".js", prefix="keyloft-hostile-", delete=False)
    script.write("\n".join(fixture(name) for name in names))
    script.close()
    return script.name


SCENARIOS = ("blob_attacks.js", "crash_scenario.js", "key_scenario.js", "theft_scenario.js", "frames_scenario.js",
             "flood_scenario.js", "big_body_scenario.js")
site = None
probe = None


def setUpModule():
    """One host with a window per page and scenario: a local page, a granted course page and a
    page of an origin no grant covers for each."""
    global site, probe
    site = course_site.CourseSite()
    site.pages["/sw.js"] = fixture("blob_attacks.js") + fixture("service_worker.js")
    windows = []
    for prefix in ("", "key-"):
        windows += [
            course_site.window(prefix + "main", "probe.html"),
            course_site.window(prefix + "remote", site.origin + "/"),
            course_site.window(prefix + "plain", site.plain_origin + "/"),
        ]
    windows += [
        course_site.window("theft-victim", "probe.html"),
        course_site.window("theft-thief", site.plain_origin + "/"),
        course_site.window("frames", site.origin + "/"),
        course_site.window("flood", site.origin + "/"),
        course_site.window("flood-neighbour", "probe.html"),
        course_site.window("big", "probe.html"),
        course_site.window("big-neighbour", "probe.html"),
    ]
    site.pages["/frame"] = site.pages["/"]
    probe = course_site.start_probe(e2e.binary("bridge-probe"), site, windows, scenario_file(*SCENARIOS),
                                    {"courseOrigin": site.origin, "plainOrigin": site.plain_origin,
                                     # The large bodies wait for the flood, so that neither blurs the other's figure.
                                     "bigBodyBytes": LargeBodyTest.SIZE, "bigBodyAfter": "flood-neighbour:flood"})


def tearDownModule():
    probe.stop()
    site.close()


def reports_of(scenario, labels):
    try:
        reports = wait_reports(probe, site, ["%s:%s" % (label, scenario) for label in labels])
    except AssertionError:
        print(probe.stderr_lines[-20:], file=sys.stderr)
        raise
    return {label: reports["%s:%s" % (label, scenario)] for label in labels}


class BlobBodiesTest(unittest.TestCase):
    """A Blob, a File or a FormData holding one, sent to either scheme, used to end the host inside
    the engine's body reader. The host now reads a body only for a request that carries the
    invoke key, and no page can read that key."""

    @classmethod
    def setUpClass(cls):
        cls.probe = probe
        cls.reports = reports_of("crash", ("main", "remote", "plain"))

    def test_the_host_survives_every_road_and_still_greets(self):
        self.assertIsNone(self.probe.process.poll(), self.probe.stderr_lines)
        for label, r in self.reports.items():
            with self.subTest(label=label):
                self.assertEqual(r["greet"], GREETING)

    def test_keyless_blob_bodies_are_refused_without_reading_them(self):
        for label, r in self.reports.items():
            for scope in ("page", "dedicated"):
                with self.subTest(label=label, scope=scope):
                    results = r[scope]["results"]
                    self.assertIsInstance(results, dict, r[scope])
                    # Without a key header the command scheme answers the reading error; with a
                    # forged one the request is dropped unanswered, as every wrong key is.
                    for kind in ("blob", "file", "form"):
                        self.assertEqual(results["ipc %s fetch" % kind], "500 missing Weft-Invoke-Key header")
                        self.assertEqual(results["ipc %s forged fetch" % kind], "pending")
                    self.assertEqual(results["ipc request"], "pending")
                    self.assertEqual(results["ipc xhr"], "500 missing Weft-Invoke-Key header")

    def test_which_roads_reach_the_schemes(self):
        for label, r in self.reports.items():
            with self.subTest(label=label):
                page = r["page"]["results"]
                # The engine sends beacons over http(s) only.
                self.assertTrue(page["ipc beacon"].startswith("failed: TypeError"), page["ipc beacon"])
                # Shared workers run outside every web view, so no scheme of the shell is theirs.
                shared = r["shared"]["results"]
                if isinstance(shared, dict):
                    self.assertTrue(all(v.startswith("failed:") for v in shared.values()), shared)
        service = self.reports["remote"]["service"]["results"]
        self.assertIsInstance(service, dict, "the course site's service worker ran the attacks")
        self.assertTrue(all(v.startswith("failed:") for v in service.values()), service)


class InvokeKeyTest(unittest.TestCase):
    """Hooks a page can put on Object.prototype and on the types the bridge's replacer tests see
    nothing of the bridge's records, on either road."""

    @classmethod
    def setUpClass(cls):
        cls.reports = reports_of("key", ("key-main", "key-remote", "key-plain"))

    def test_no_hook_sees_the_key_and_both_roads_still_answer(self):
        for label, r in self.reports.items():
            with self.subTest(label=label):
                self.assertEqual(r["seen"], [])
                self.assertEqual(r["scheme"], GREETING)
                self.assertEqual(r["toFallback"], GREETING)
                self.assertEqual(r["fallback"], GREETING)


class ChannelTheftTest(unittest.TestCase):
    """Queued channel data is taken only by the web view it was queued for."""

    @classmethod
    def setUpClass(cls):
        cls.reports = reports_of("theft", ("theft-victim", "theft-thief"))

    def test_another_page_cannot_take_a_windows_queued_messages(self):
        thief = self.reports["theft-thief"]
        self.assertEqual(thief["taken"], [])
        self.assertEqual(thief["outcomes"], ["data not found"])
        victim = self.reports["theft-victim"]
        self.assertEqual(victim["sent"], {"ok": True, "value": None})
        self.assertEqual(victim["arrivals"], [{"index": 0, "bytes": 9000}, {"index": 1, "bytes": 9001},
                                              {"index": 2, "bytes": 9002}])
        self.assertEqual(victim["errors"], [])


VERSION = {"ok": True, "value": "1.5.2"}


class FramesTest(unittest.TestCase):
    """A frame is judged by its own origin on both roads and answered in itself; the top page's
    grants are not lent to it."""

    @classmethod
    def setUpClass(cls):
        names = ("hostile-same", "hostile-data", "hostile-sandboxed", "top")
        cls.reports = reports_of_frames = {}
        for name in names:
            reports_of_frames[name] = wait_reports(probe, site, ["frames:" + name])["frames:" + name]

    def test_each_frame_is_judged_by_its_own_origin_on_both_roads(self):
        refused = {"ok": False, "value": "Command plugin:app|version not allowed by ACL"}
        opaque = {"ok": False, "value": "Origin header is not a valid URL"}
        expected = {
            "hostile-same": (VERSION, VERSION),
            "hostile-data": (opaque, refused),
            "hostile-sandboxed": (opaque, refused),
        }
        for name, (scheme, fallback) in expected.items():
            with self.subTest(frame=name):
                r = self.reports[name]
                self.assertEqual(r["scheme"], scheme)
                self.assertEqual(r["toFallback"], fallback)
                self.assertEqual(r["fallback"], fallback)
                self.assertEqual(r["greet"], GREETING, "greet is answered for any frame, in that frame")

    def test_no_reply_of_a_frame_lands_in_the_top_document(self):
        self.assertEqual(self.reports["top"]["missingCallbacks"], [])


class LongAddressTest(unittest.TestCase):
    """A page with a 10 MB address flooding the message channel no longer holds the main thread:
    origins come from the engine, not from the page's address."""

    @classmethod
    def setUpClass(cls):
        cls.reports = reports_of("flood", ("flood", "flood-neighbour"))

    def test_the_flood_is_answered_and_another_window_keeps_greeting(self):
        flood = self.reports["flood"]
        self.assertEqual(flood["first"], GREETING)
        self.assertEqual(flood["answered"], 20)
        neighbour = self.reports["flood-neighbour"]
        self.assertGreater(neighbour["answered"], 0)
        # Each fallback message used to hold the main thread about half a second, so 21 of them
        # stalled every window for over ten; the bound leaves room for a loaded machine.
        self.assertLess(neighbour["slowest"], 3000, neighbour)
        print("\nflood: %.0f ms for 20 fallback greets; the other window's slowest greet %.0f ms"
              % (flood["ms"], neighbour["slowest"]), file=sys.stderr)


class LargeBodyTest(unittest.TestCase):
    """A page sending 100 MB bodies, raw and as JSON by the command scheme and as JSON by the engine
    message channel, gets each back whole, while another window's greets keep being answered:
    bodies are read in pieces and parsed on a worker thread, and replies reach the engine without
    copies."""

    SIZE = 100 * 1000 * 1000

    @classmethod
    def setUpClass(cls):
        cls.reports = wait_reports(probe, site, ["big:big", "big-neighbour:big"], timeout=400)

    def test_every_road_answers_the_whole_body_and_another_window_keeps_greeting(self):
        big = self.reports["big:big"]
        for road in ("raw", "json", "fallbackJson"):
            with self.subTest(road=road):
                self.assertEqual((big[road].get("ok"), big[road].get("same")), (True, True), big[road])
        self.assertEqual(big["toFallback"], GREETING)
        neighbour = self.reports["big-neighbour:big"]
        self.assertEqual(neighbour["failures"], 0, neighbour)
        self.assertGreater(neighbour["answered"], 0)
        # Reading and parsing on the main thread held every window for many seconds (18 s for the
        # three bodies on a loaded machine); what remains is the engine's own hand-over of 100 MB
        # between its processes. The figure itself comes from bench/bridge/large_body_rounds.py.
        self.assertLess(neighbour["slowest"], 6000, neighbour)
        print("\nlarge bodies: raw %.0f ms, json %.0f ms, fallback json %.0f ms; the other window's slowest greet %.0f ms"
              % (big["raw"]["ms"], big["json"]["ms"], big["fallbackJson"]["ms"], neighbour["slowest"]), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
