"""Window and web-view services in the real engine under openbox: a page drives windows through
the bridge only, and every answer is compared with what the window manager shows."""

import os
import re
import subprocess
import sys
import time
import unittest

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "window", "window_scenario.js")
WORK_AREA = (0, 0, 1920, 1040)  # openbox's margins in tests/e2e/openbox/rc.xml
LABEL_RULE = "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."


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
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, SCENARIO)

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


if __name__ == "__main__":
    unittest.main()
