"""The program's own pages in the real engine: they open in the windows the host makes for them and
in frames and navigations of their own origin, never for a document of another origin."""

import os
import sys
import time
import unittest

import e2e_support as e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "bridge"))
import course_site  # noqa: E402


class LocalPagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite()
        cls.site.pages["/stranger"] = "<!DOCTYPE html><html><body>stranger</body></html>"
        windows = [
            course_site.window("own", "probe.html"),
            course_site.window("stranger", cls.site.plain_origin + "/stranger"),  # no grant covers it
            course_site.window("course", cls.site.origin + "/stranger"),  # the granted course site
        ]
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, "local_pages_scenario.js")
        cls.reports = {}
        for name in ("local:own:/probe.html", "local:own:/inner.html", "own:requested", "local:requested:/requested.html",
                     "local:own:/next.html", "stranger:frames", "stranger:stayed", "course:frames", "course:stayed"):
            cls.reports[name] = cls.site.wait_report(name, timeout=60)
        time.sleep(1)  # a document that came up late would have reported by now
        cls.others = []
        while not cls.site.reports.empty():
            cls.others.append(cls.site.reports.get()[0])
        cls.others += [name for name, _ in cls.site._early]

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()

    def test_the_programs_own_windows_open_their_pages(self):
        self.assertEqual(self.reports["local:own:/probe.html"], {"top": True}, "the configured window")
        self.assertEqual(self.reports["local:own:/inner.html"], {"top": False}, "a frame of the page's own origin")
        self.assertEqual(self.reports["own:requested"], {"ok": True, "value": None})
        self.assertEqual(self.reports["local:requested:/requested.html"], {"top": True}, "a window the page asked for")
        self.assertEqual(self.reports["local:own:/next.html"], {"top": True}, "the page going on to its next page")

    def test_another_origin_can_neither_frame_a_local_page_nor_send_its_window_there(self):
        for label in ("stranger", "course"):
            with self.subTest(label=label):
                blank = {"readable": True, "href": "about:blank"}
                self.assertEqual(self.reports[label + ":frames"], {"framed": blank, "moved": blank})
                self.assertTrue(self.reports[label + ":stayed"]["href"].endswith("/stranger"), self.reports[label + ":stayed"])
        intruders = [name for name in self.others if name.startswith(("local:stranger", "local:course"))]
        self.assertEqual(intruders, [], "no document of the local origin came up in those windows")
        self.assertIsNone(self.probe.process.poll())


if __name__ == "__main__":
    unittest.main()
