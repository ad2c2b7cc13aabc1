"""Window and web-view services in the real engine under openbox: a page drives windows through
the bridge only, and every answer is compared with what the window manager shows."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import e2e_support as e2e
from test_splash_page import Screenshot

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

WINDOW_FIXTURES = os.path.join(HERE, "..", "fixtures", "window")
WORK_AREA = (0, 0, 1920, 1040)  # openbox's margins in tests/e2e/openbox/rc.xml
LABEL_RULE = "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."


def scenario(name):
    """The scenario file `name` after the shared step helpers, as one file; its absolute path."""
    script = tempfile.NamedTemporaryFile("w", suffix=".js", prefix="keyloft-window-", delete=False)
    for part in ("window_steps.js", name):
        with open(os.path.join(WINDOW_FIXTURES, part)) as f:
            script.write(f.read() + "\n")
    script.close()
    return script.name


def ok(value=None):
    return {"ok": True, "value": value}


def refused(text):
    return {"ok": False, "value": text}


def net_wm_state(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    match = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(match.group(1), 16) if match else None


def mapped(window_id):
    info = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    return "IsViewable" in info


class WindowServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite()
        windows = [course_site.window("main", "probe.html", title="Probe main")]
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, scenario("window_scenario.js"))

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()

    def step(self, name, timeout=30):
        return self.site.wait_report("step:" + name, timeout=timeout)

    def ack(self, name):
        self.site.reported.add("ack:" + name)

    def until(self, check, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if check():
                return True
            time.sleep(0.05)
        return check()

    def frame(self, window_id):
        left, right, top, bottom = e2e.cardinals(window_id, "_NET_FRAME_EXTENTS")
        return left, right, top, bottom

    def assert_matches_the_manager(self, window_id, answer):
        x, y, width, height = e2e.geometry(window_id)
        left, right, top, bottom = self.frame(window_id)
        self.assertEqual(answer["innerPosition"], {"x": x, "y": y})
        self.assertEqual(answer["innerSize"], {"width": width, "height": height})
        self.assertEqual(answer["outerPosition"], {"x": x - left, "y": y - top})
        self.assertEqual(answer["outerSize"], {"width": width + left + right, "height": height + top + bottom})

    def test_a_page_drives_windows_and_every_answer_matches_the_manager(self):
        created = self.step("created", timeout=60)
        self.assertEqual(created["created"], ok())
        self.assertEqual(sorted(created["all"]), ["main", "second"])
        second = e2e.wait_for_window("Second")
        self.until(lambda: e2e.cardinals(second, "_NET_FRAME_EXTENTS"))
        time.sleep(0.3)  # the manager has placed the frame
        self.ack("created")

        shown = self.step("mapped")
        self.assert_matches_the_manager(second, shown)
        self.assertEqual((shown["visible"], shown["minimized"], shown["maximized"]), (True, False, False))
        self.assertEqual(shown["innerSize"], {"width": 300, "height": 200})
        self.ack("mapped")

        hidden = self.step("hidden")
        self.assertFalse(hidden["visible"])
        self.assertTrue(self.until(lambda: not mapped(second)))
        time.sleep(0.3)
        self.assertFalse(mapped(second), "focus onto a hidden window shows nothing")
        self.assertEqual(hidden["outerPosition"], shown["outerPosition"], "a hidden window keeps its position")
        self.ack("hidden")

        again = self.step("shown")
        self.assertTrue(self.until(lambda: mapped(second)))
        time.sleep(0.3)
        self.assertTrue(again["visible"])
        self.assertEqual(e2e.geometry(second)[:2], (shown["innerPosition"]["x"], shown["innerPosition"]["y"]),
                         "shown again where it was")
        self.ack("shown")

        minimized = self.step("minimized")
        self.assertTrue(self.until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(second)))
        self.assertTrue(minimized["minimized"])
        self.ack("minimized")
        restored = self.step("unminimized")
        self.assertTrue(self.until(lambda: "_NET_WM_STATE_HIDDEN" not in net_wm_state(second)))
        self.assertFalse(restored["minimized"])
        self.ack("unminimized")

        untoggled = self.step("internal-toggle")
        time.sleep(0.3)
        self.assertFalse(untoggled["maximized"])
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED_VERT", net_wm_state(second))
        self.ack("internal-toggle")
        maximized = self.step("maximized")
        self.assertTrue(self.until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in net_wm_state(second)),
                        "maximize works on a window that is not resizable")
        self.assertTrue(maximized["maximized"])
        self.ack("maximized")
        toggled = self.step("toggled")
        self.assertTrue(self.until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in net_wm_state(second)))
        self.assertFalse(toggled["maximized"])
        self.ack("toggled")

        self.step("before-focus")
        main = e2e.wait_for_window("Probe main")
        subprocess.run(["xdotool", "windowactivate", "--sync", str(main)], check=False, timeout=10)
        self.assertTrue(self.until(lambda: active_window() == main))
        self.ack("before-focus")
        focused = self.step("focused")
        self.assertTrue(self.until(lambda: active_window() == second), "set_focus brought the window forward")
        self.ack("focused")

        moved = self.step("moved")
        self.assert_matches_the_manager(second, moved)
        self.assertEqual(moved["outerPosition"], {"x": 200, "y": 150})
        self.assertEqual(moved["innerSize"], {"width": 360, "height": 240})
        self.ack("moved")

        centered = self.step("centered")
        self.assert_matches_the_manager(second, centered)
        outer = centered["outerSize"]
        self.assertEqual(centered["outerPosition"], {"x": (WORK_AREA[2] - outer["width"]) // 2,
                                                     "y": (WORK_AREA[3] - outer["height"]) // 2})
        self.ack("centered")

        settings = self.step("settings")
        self.assertEqual(settings["first"], ok())
        e2e.wait_for_window("Settings")
        self.ack("settings")
        again = self.step("settings-again")
        self.assertEqual(again["again"], refused("a webview with label `configWebview` already exists"))
        self.assertEqual(again["geometry"], settings["geometry"], "the open window is untouched")
        self.ack("settings-again")
        reopened = self.step("settings-reopened")
        self.assertEqual(reopened["reopened"], ok(), "the label is free once the window is closed")
        self.ack("settings-reopened")

        labels = self.step("labels")
        refusals = labels["refusals"]
        self.assertEqual(refusals["space"], refused(LABEL_RULE))
        self.assertEqual(refusals["noLabel"], refused("a webview with label `main` already exists"))
        self.assertEqual(refusals["number"], refused(
            "invalid args `options` for command `create_webview_window`: "
            "data did not match any variant of untagged enum WebviewUrlDeserializer"))
        self.assertEqual(refusals["data"], refused(
            "invalid window url: data URLs are not supported without the `webview-data-url` feature."))
        self.assertTrue(refusals["limits"]["value"].startswith("invalid args `options`"), refusals["limits"])
        self.assertEqual(labels["nonLatin"], ok())
        self.assertEqual(sorted(labels["all"]), sorted(["main", "second", "configWebview", "设置"]))
        self.assertEqual(self.site.wait_report("unsized:location"), "weft://localhost/")
        unsized_id = e2e.wait_for_window("Unsized")
        time.sleep(0.3)
        self.ack("labels")
        unsized = self.step("unsized")
        self.assertEqual(e2e.geometry(unsized_id)[2:], (800, 600))
        self.assertEqual(unsized["innerSize"], {"width": 800, "height": 600})
        self.ack("unsized")

        events = self.step("events")
        names = [e["event"] for e in events]
        for created_label in ("second", "configWebview", "设置"):
            self.assertIn({"event": "weft://window-created", "payload": {"label": created_label}}, events)
            self.assertIn({"event": "weft://webview-created", "payload": {"label": created_label}}, events)
        self.assertIn({"event": "weft://resize", "payload": {"width": 360, "height": 240}}, events)
        self.assertIn({"event": "weft://move", "payload": {"x": 200, "y": 150}}, events)
        self.assertIn({"event": "weft://destroyed", "payload": None}, events)
        self.assertIn("weft://focus", names)
        self.assertIn("weft://blur", names)
        self.ack("events")


LARGEST_SIDE, LOWEST, HIGHEST = 32767, -32768, 32767  # what X and the toolkit take, physical pixels
DATA_REFUSAL = "invalid window url: data URLs are not supported without the `webview-data-url` feature."
RED = (255, 0, 0)


# Each road a size or a position takes, given values past the ends and, in the twin request, the
# ends themselves: the window manager then shows the two alike. Creation cases make a window each;
# setter cases act in turn on the window "bounded".
BOUND_CASES = [
    {"name": "width 1e12", "create": ({"width": 1e12, "height": 300}, {"width": LARGEST_SIDE, "height": 300})},
    {"name": "height 1e300", "create": ({"width": 300, "height": 1e300}, {"width": 300, "height": LARGEST_SIDE})},
    {"name": "minWidth 1e9", "create": ({"width": 300, "height": 200, "minWidth": 1e9},
                                        {"width": 300, "height": 200, "minWidth": LARGEST_SIDE})},
    {"name": "size 0 x -5", "create": ({"width": 0, "height": -5}, {"width": 1, "height": 1})},
    {"name": "x 1e12, y -1e12", "create": ({"width": 300, "height": 200, "x": 1e12, "y": -1e12},
                                           {"width": 300, "height": 200, "x": HIGHEST, "y": LOWEST})},
    {"name": "set_max_size", "command": "set_max_size",
     "values": ({"Logical": {"width": -1e12, "height": 1e300}}, {"Logical": {"width": 1, "height": LARGEST_SIDE}})},
    {"name": "set_size logical", "command": "set_size",
     "values": ({"Logical": {"width": 1e12, "height": 250}}, {"Logical": {"width": LARGEST_SIDE, "height": 250}})},
    {"name": "set_size physical", "command": "set_size",
     "values": ({"Physical": {"width": 4294967295, "height": 240}}, {"Physical": {"width": LARGEST_SIDE, "height": 240}})},
    {"name": "set_min_size", "command": "set_min_size",
     "values": ({"Logical": {"width": 1e9, "height": -1e9}}, {"Logical": {"width": LARGEST_SIDE, "height": 1}})},
    {"name": "set_position", "command": "set_position",
     "values": ({"Logical": {"x": 1e12, "y": -1e300}}, {"Logical": {"x": HIGHEST, "y": LOWEST}})},
]

DATA_URLS = [" data:text/html,x", "DATA:text/html,x", "\tData:text/html,x", "  data:,x  ", "\x01data:text/plain,x"]


def big_icon_file(folder, side=8192):
    """A PNG of side x side opaque red pixels: small on disk, 256 MiB once decoded."""
    row = b"\x00" + b"\xff\x00\x00\xff" * side
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    compressor = zlib.compressobj(1)
    image = b"".join(compressor.compress(row) for _ in range(side)) + compressor.flush()
    path = os.path.join(folder, "big-icon.png")
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", image) + chunk(b"IEND", b""))
    return path


def placement(answers):
    """Where a window is and how large, and whether it shows, from its answers."""
    return {key: answers[key] for key in ("innerPosition", "innerSize", "outerPosition", "outerSize", "visible")}


def icon_size(window_id):
    """(width, height) of the first image of a window's _NET_WM_ICON, as the window manager reads it."""
    out = subprocess.run(["xprop", "-id", str(window_id), "-f", "_NET_WM_ICON", "32c", " $0 $1", "_NET_WM_ICON"],
                         capture_output=True, text=True).stdout
    match = re.search(r"_NET_WM_ICON\(CARDINAL\) (\d+) (\d+)", out)
    return (int(match.group(1)), int(match.group(2))) if match else None


class WindowRequestsTest(unittest.TestCase):
    """What a page asks of its windows is carried out as asked, or refused with a reason, and no
    request ends the program: a web view's place, placement while hidden, oversized titles and
    icons, sizes and positions past the toolkit's ends, data addresses written any way."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="keyloft-window-requests-")
        cls.site = course_site.CourseSite()
        windows = [course_site.window("main", "probe.html", title="Probe main")]
        config = {"bigIcon": big_icon_file(cls.folder), "boundCases": BOUND_CASES, "dataUrls": DATA_URLS}
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, scenario("requests_scenario.js"),
                                            config)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def step(self, name, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            if self.probe.process.poll() is not None:
                self.fail("the program ended with status %s: %s" % (self.probe.process.returncode, self.probe.stderr_lines[-5:]))
            try:
                return self.site.wait_report("step:" + name, timeout=1)
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
            try:
                self.fail("the scenario failed: %s" % self.site.wait_report("scenario-failed", timeout=0.01))
            except AssertionError as failure:
                if "the scenario failed" in str(failure):
                    raise

    def ack(self, name):
        self.site.reported.add("ack:" + name)

    def red_box(self, window_id):
        """(left, top, right, bottom) of the red pixels in the window's client area, once drawn."""
        box = None
        deadline = time.monotonic() + 10
        while box is None and time.monotonic() < deadline:
            shot = Screenshot(window_id)
            box, _ = shot.bounding_box(RED, 8, (0, 0, shot.width, shot.height))
            time.sleep(0.1)
        return box

    def test_requests_are_carried_out_or_refused_and_the_program_goes_on(self):
        # A web view added at (10, 20) answers where it is drawn, also after a move.
        inset = self.step("inset")
        self.assertEqual(inset["added"], ok())
        holder = e2e.wait_for_window("Holder")
        self.assertEqual((inset["position"], inset["size"]), ({"x": 10, "y": 20}, {"width": 60, "height": 40}))
        self.assertEqual(self.red_box(holder), (10, 20, 69, 59))
        self.ack("inset")
        moved = self.step("inset-moved")
        self.assertEqual((moved["position"], moved["size"]), ({"x": 30, "y": 40}, {"width": 60, "height": 40}))
        self.assertTrue(self.until(lambda: self.red_box(holder) == (30, 40, 89, 79)), self.red_box(holder))
        self.ack("inset-moved")

        # Moved and resized while hidden: the answers in between are what the window is shown with.
        placed = self.step("roamer")
        roamer = e2e.wait_for_window("Roamer")
        left, right, top, bottom = e2e.cardinals(roamer, "_NET_FRAME_EXTENTS")
        self.assertEqual(placed["outerPosition"], {"x": 150, "y": 160})
        self.ack("roamer")
        hidden = placement(self.step("roamer-moved-hidden"))
        self.assertEqual(hidden, {"innerPosition": {"x": 220 + left, "y": 230 + top}, "innerSize": {"width": 340, "height": 260},
                                  "outerPosition": {"x": 220, "y": 230},
                                  "outerSize": {"width": 340 + left + right, "height": 260 + top + bottom},
                                  "visible": False})
        self.ack("roamer-moved-hidden")
        shown = self.step("roamer-shown")
        self.assertTrue(self.until(lambda: mapped(roamer)))
        self.assert_matches_the_manager(roamer, shown)
        self.assertEqual(placement(shown), dict(hidden, visible=True))
        self.ack("roamer-shown")
        centred_hidden = placement(self.step("roamer-centred-hidden"))
        outer = centred_hidden["outerSize"]
        self.assertEqual(centred_hidden["outerPosition"], {"x": (WORK_AREA[2] - outer["width"]) // 2,
                                                           "y": (WORK_AREA[3] - outer["height"]) // 2})
        self.ack("roamer-centred-hidden")
        centred = self.step("roamer-centred-shown")
        self.assert_matches_the_manager(roamer, centred)
        self.assertEqual(placement(centred), dict(centred_hidden, visible=True))
        self.ack("roamer-centred-shown")

        # A 16 MiB title is refused, in a window made with it too; the program goes on.
        titles = self.step("titles", timeout=120)
        self.assertFalse(titles["huge"]["ok"])
        self.assertRegex(titles["huge"]["value"], r"^runtime error: the title is 16777216 bytes long; the X server carries at most \d+$")
        self.assertEqual(titles["after"], "Roamer")
        self.assertFalse(titles["created"]["ok"])
        self.assertRegex(titles["created"]["value"], r"^runtime error: failed to create window: the title is 16777216 bytes long")
        self.assertNotIn("titled", titles["windows"])
        self.assertEqual(titles["plain"], ok())
        self.assertTrue(self.until(lambda: e2e.wm_name(roamer) == "Roamer again"))
        self.ack("titles")

        # The same 8192 x 8192 icon set eight times: the window holds one icon, of a size the
        # manager takes.
        self.assertEqual(self.step("icon-image", timeout=120)["ok"], True)
        before = int(e2e.process_mib(self.probe.process.pid, "status", "VmRSS"))
        self.ack("icon-image")
        first = self.step("icon-1", timeout=120)
        self.assertEqual(first["set"], ok())
        after_one = int(e2e.process_mib(self.probe.process.pid, "status", "VmRSS"))
        self.ack("icon-1")
        eighth = self.step("icon-8", timeout=300)
        self.assertEqual(eighth["set"], ok())
        after_eight = int(e2e.process_mib(self.probe.process.pid, "status", "VmRSS"))
        main = e2e.wait_for_window("Probe main")
        self.assertEqual(icon_size(main), (256, 256))
        # Every call kept about 256 MiB (the host went from 0.4 to 3 GiB); what is left is noise.
        self.assertLess(after_eight - before, 128, (before, after_one, after_eight))
        print("\nicons: resident %d MiB before, %d after one, %d after eight; calls took %s ms"
              % (before, after_one, after_eight, eighth["times"]), file=sys.stderr)
        self.ack("icon-8")

        # Sizes and positions past the ends are taken as the ends, the same on every road; the
        # answers are what the manager shows.
        for n, case in enumerate(BOUND_CASES):
            with self.subTest(case=case["name"]):
                past, end = self.step("bound-%d" % n)
                try:
                    for answer in (past, end):
                        self.assertEqual(answer["answer"], ok())
                        x, y, width, height = e2e.geometry(e2e.wait_for_window(answer["title"]))
                        self.assertEqual(answer["geometry"]["innerSize"], {"width": width, "height": height})
                        self.assertEqual(answer["geometry"]["innerPosition"], {"x": x, "y": y})
                    # Windows made without a position are placed by the manager, each elsewhere.
                    placed = "command" in case or "x" in case["create"][0]
                    compared = ("innerSize", "outerSize", "outerPosition") if placed else ("innerSize", "outerSize")
                    for key in compared:
                        self.assertEqual(past["geometry"][key], end["geometry"][key], key)
                finally:
                    self.ack("bound-%d" % n)
        self.assertEqual([line for line in self.probe.stderr_lines if "CRITICAL" in line or "WARNING" in line], [])

        # Data addresses in any letter case and with spaces or control characters around them.
        data = self.step("data")
        for url in DATA_URLS:
            with self.subTest(url=url):
                self.assertEqual(data["data"][url], refused(DATA_REFUSAL))
        self.assertFalse(any(label.startswith("data") for label in data["windows"]), data["windows"])
        self.ack("data")
        self.assertIsNone(self.probe.process.poll())

    until = WindowServiceTest.until
    assert_matches_the_manager = WindowServiceTest.assert_matches_the_manager
    frame = WindowServiceTest.frame

if __name__ == "__main__":
    unittest.main()
