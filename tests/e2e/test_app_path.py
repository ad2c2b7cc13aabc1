"""The "app" and "path" services in the real engine: identity and versions, the default window
icon as resources, the theme reaching the page, base directories from the XDG environment and the
path commands, from the program's own page and from the course site."""

import os
import sys
import tempfile
import unittest

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "app_path", "app_path_scenario.js")
IDENTIFIER = "com.corvandel.app"


def ok(value):
    return {"ok": True, "value": value}


def refused(text):
    return {"ok": False, "value": text}


class AppPathTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite()
        cls.data_home = tempfile.mkdtemp(prefix="keyloft-data-")
        cls.work = tempfile.mkdtemp(prefix="keyloft-work-")
        windows = [
            course_site.window("main", "probe.html"),
            course_site.window("remoteWebview", cls.site.origin + "/"),
        ]
        saved = {name: os.environ.get(name) for name in ("XDG_DATA_HOME", "XDG_RUNTIME_DIR")}
        os.environ["XDG_DATA_HOME"] = cls.data_home
        os.environ.pop("XDG_RUNTIME_DIR", None)
        cwd = os.getcwd()
        os.chdir(cls.work)
        try:
            cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, SCENARIO)
        finally:
            os.chdir(cwd)
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        cls.local = cls.site.wait_report("main:answers", timeout=60)
        cls.remote = cls.site.wait_report("remoteWebview:answers", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()

    def each_page(self):
        return (("local", self.local), ("remote", self.remote))

    def test_identity_and_versions(self):
        for page, a in self.each_page():
            with self.subTest(page=page):
                self.assertEqual(a["name"], ok("Keyloft"))
                self.assertEqual(a["version"], ok("1.5.2"))
                self.assertEqual(a["identifier"], ok(IDENTIFIER))
                self.assertEqual(a["weftVersion"], ok("0.1.0"))

    def test_each_default_window_icon_call_gives_a_new_resource(self):
        for page, a in self.each_page():
            with self.subTest(page=page):
                self.assertTrue(a["iconFirst"]["ok"], a["iconFirst"])
                self.assertIsInstance(a["iconFirst"]["value"], int)
                self.assertIsInstance(a["iconSecond"]["value"], int)
                self.assertNotEqual(a["iconFirst"]["value"], a["iconSecond"]["value"])

    def test_base_directories_follow_the_environment(self):
        probe_folder = os.path.dirname(os.path.realpath(e2e.binary("bridge-probe")))
        for page, a in self.each_page():
            with self.subTest(page=page):
                self.assertEqual(a["home"], ok(os.environ["HOME"]))
                self.assertEqual(a["appData"], ok(os.path.join(self.data_home, IDENTIFIER)))
                self.assertEqual(a["appLog"], ok(os.path.join(self.data_home, IDENTIFIER, "logs")))
                self.assertEqual(a["appDataFile"], ok(os.path.join(self.data_home, IDENTIFIER, "store.json")))
                self.assertEqual(a["resourceInside"], ok(os.path.join(probe_folder, "_up_", "x", "y")))
                self.assertEqual(a["runtime"], refused("unknown path"))
                self.assertEqual(a["outOfRange"], refused(
                    "invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one of: "
                    + ", ".join(str(n) for n in range(1, 24))))
        # The web engine keeps its profile in the application's data folder; resolving adds nothing.
        for made in ("logs", "store.json"):
            self.assertFalse(os.path.exists(os.path.join(self.data_home, IDENTIFIER, made)), made)

    def test_path_texts(self):
        for page, a in self.each_page():
            with self.subTest(page=page):
                self.assertEqual(a["resolveEmpty"], ok(os.path.realpath(self.work)))
                self.assertEqual(a["resolveAbsolute"], ok("/srv"))
                self.assertEqual(a["normalize"], ok("a/c/"))
                self.assertEqual(a["join"], ok("a/c"))
                self.assertEqual(a["dirname"], ok("/a"))
                self.assertEqual(a["dirnameRoot"], refused("path does not have a parent"))
                self.assertEqual(a["extname"], ok("gz"))
                self.assertEqual(a["extnameHidden"], refused("path does not have an extension"))
                self.assertEqual(a["basename"], ok("file"))
                self.assertEqual(a["isAbsolute"], ok(True))

    def test_the_page_follows_the_application_theme(self):
        a = self.local
        self.assertFalse(a["themeBefore"])
        self.assertEqual(a["setDark"], ok(None))
        self.assertTrue(a["themeDark"], "the page did not turn dark")
        self.assertEqual(a["setBlue"], ok(None))
        self.assertFalse(a["themeBlue"], "a theme other than dark is light")
        self.assertEqual(a["setSystem"], ok(None))
        self.assertEqual(a["themeBadArgument"], refused(
            "invalid args `theme` for command `set_app_theme`: invalid type: integer `7`, expected a string"))


if __name__ == "__main__":
    unittest.main()
