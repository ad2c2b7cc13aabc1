"""Hostile menus in the real program: a page nests submenus without end, shares each level twice
in the next and fills a menu with a hundred thousand entries. The host refuses what passes its
bounds with a menu error, shows the largest menus it takes as context menus and on the tray
(listed by the test tray host), and another window keeps being answered meanwhile."""

import json
import os
import subprocess
import sys
import time
import unittest

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "menu_tray", "hostile_menus.js")
DEPTH = "menu error: a menu cannot be nested more than 16 levels deep"
ENTRIES = "menu error: a menu cannot hold more than 1000 entries on all its levels together"
CAPTION = "menu error: a menu item's text cannot be longer than 1024 bytes"
TOOLTIP = "tray icon error: a tooltip cannot be longer than 4096 bytes"
TITLE = "tray icon error: a title cannot be longer than 4096 bytes"
TRAY_ID = "tray icon error: an id cannot be longer than 4096 bytes"
GREETING = {"ok": True, "value": "Hello, Ada! You've been greeted from C++!"}


def tray_host(*args):
    return e2e.tray_host(*args, timeout=60)


def entries(layout):
    """Entries below a dbusmenu layout node, on all levels."""
    return sum(1 + entries(child) for child in layout["children"])


def levels(layout):
    """Menu levels of a dbusmenu layout node: 1 for a menu of plain entries."""
    return 1 + max((levels(child) for child in layout["children"] if child["children"]), default=0)


class HostileMenusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.watcher = subprocess.Popen([e2e.binary("tray-host"), "watcher"], stdout=subprocess.PIPE, text=True)
        assert cls.watcher.stdout.readline().strip() == "ready"
        cls.site = course_site.CourseSite()
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site,
                                            [course_site.window("hostile", "probe.html", title="Hostile menus"),
                                             course_site.window("neighbour", "probe.html")], SCENARIO)
        try:
            cls.built = cls.report("menus:built", 240)
            for name in ("deep", "shared", "big"):
                cls.site.reported.add("step:popup-" + name)
                cls.report("popup:" + name, 120)
                time.sleep(0.5)
                subprocess.run(["xdotool", "key", "Escape"], check=False)
            cls.shown = cls.report("menus:shown", 120)
            cls.items = {item["Id"]: item for item in tray_host("list")}
            cls.site.reported.add("step:done")
            cls.neighbour = cls.report("neighbour:menus", 60)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.watcher.kill()
        cls.watcher.wait()
        cls.probe.stop()
        cls.site.close()

    @classmethod
    def report(cls, name, timeout):
        """The report of that name; fails at once when the host has ended."""
        deadline = time.monotonic() + timeout
        while True:
            if cls.probe.process.poll() is not None:
                raise AssertionError("the host ended with status %s: %s" % (cls.probe.process.returncode,
                                                                           cls.probe.stderr_lines[-5:]))
            if time.monotonic() > deadline:
                raise AssertionError("no report %r within %.0f s" % (name, timeout))
            try:
                return cls.site.wait_report(name, timeout=1)
            except AssertionError:
                pass

    def test_nesting_stops_at_the_deepest_menu_on_every_road(self):
        b = self.built
        self.assertEqual(b["chain"], {"levels": 16, "refused": DEPTH}, "bottom up")
        self.assertEqual(b["topDown"], {"levels": 16, "refused": DEPTH}, "top down")
        self.assertEqual(b["nested"], {"ok": False, "value": DEPTH}, "one description")

    def test_shared_submenus_count_every_place_they_are_held_in(self):
        # Level n holds 3 * 2^n - 2 entries: level 8 has 766, level 9 would have 1534.
        self.assertEqual(self.built["shared"]["levels"], 8)
        self.assertEqual(self.built["shared"]["refused"], ENTRIES)

    def test_a_menu_of_a_hundred_thousand_entries_is_refused_and_room_comes_back_with_removals(self):
        b = self.built
        self.assertEqual(b["huge"]["value"], ENTRIES)
        self.assertEqual(b["bigAppends"], ["ok"] * 10 + [ENTRIES])
        self.assertTrue(b["bigRemoved"]["ok"], b["bigRemoved"])
        self.assertEqual(b["bigRefill"], {"ok": True, "value": None})
        self.assertEqual(b["bigOverfill"], {"ok": False, "value": ENTRIES})

    def test_captions_tooltips_and_titles_past_their_bounds_are_refused(self):
        refused = lambda text: {"ok": False, "value": text}  # noqa: E731
        done = {"ok": True, "value": None}
        c = self.built["captions"]
        expected = {"newLong": refused(CAPTION), "newMost": True, "setHuge": refused(CAPTION), "setMost": done,
                    "appendLong": refused(CAPTION), "predefinedHuge": refused(CAPTION), "aboutHuge": refused(CAPTION)}
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(c[key], value)
        self.assertEqual(self.built["bigAfterCaptions"], 1000, "a refused append adds nothing")
        t = self.shown["tooltips"]
        expected = {"newLong": refused(TOOLTIP), "newHugeTitle": refused(TITLE), "newHugeId": refused(TRAY_ID),
                    "setHuge": refused(TOOLTIP),
                    "setHugeTitle": refused(TITLE), "setMostTitle": done}
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(t[key], value)
        shown = self.items["tooltipped"]
        self.assertEqual((shown["ToolTip"]["title"], shown["Title"]), ("t" * 4096, "T" * 4096))
        self.assertNotIn("long", self.items)

    def test_the_largest_menus_show_on_screen_and_on_the_tray_while_another_window_is_answered(self):
        s = self.shown
        for name in ("popup-deep", "popup-shared", "popup-big", "trayShared", "trayBig", "trayDeep"):
            with self.subTest(name):
                self.assertTrue(s[name]["ok"], s[name])
        self.assertEqual(s["greet"], GREETING)
        self.assertEqual(entries(self.items["shared"]["menu"]), 767)
        self.assertEqual(entries(self.items["big"]["menu"]), 1000)
        self.assertEqual(levels(self.items["deep"]["menu"]), 16)
        self.assertEqual(self.neighbour["failures"], 0, self.neighbour)
        # Building the shared levels alone held the main loop for minutes, and a popup or a tray
        # menu of a hundred thousand entries for over half a minute; the bound leaves room for a
        # loaded machine.
        self.assertLess(self.neighbour["slowest"], 5000, self.neighbour)
        print("\nhostile menus: popups %s ms, tray menus %s ms; the other window's slowest greet %d ms"
              % ([s[n]["ms"] for n in ("popup-deep", "popup-shared", "popup-big")],
                 [s[n]["ms"] for n in ("trayDeep", "trayShared", "trayBig")], self.neighbour["slowest"]),
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
