"""The splash page as the learner sees it, and the embedded assets as a page of its origin gets them."""

import json
import os
import subprocess
import time
import unittest

import e2e_support as e2e

PANEL = (0xF2, 0xF6, 0xF8)
LOGO_BLUE = (0x2E, 0x6F, 0xB7)
ROCKET_RED = (0xD8, 0x40, 0x2F)
TITLE_GREY = (0x33, 0x33, 0x33)


class Screenshot:
    """The client area of a window, read as binary PPM through ImageMagick's import."""

    def __init__(self, window_id):
        data = subprocess.run(["import", "-window", str(window_id), "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        fields, at = [], 0
        while len(fields) < 4:  # magic, width, height, maximum value, separated by white space
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def at(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def bounding_box(self, colour, tolerance, region):
        """(left, top, right, bottom) of the pixels near `colour` inside region, and their count."""
        left, top, right, bottom = region
        xs, ys = [], []
        for y in range(top, bottom):
            for x in range(left, right):
                if near(self.at(x, y), colour, tolerance):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None, 0
        return (min(xs), min(ys), max(xs), max(ys)), len(xs)


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class SplashCardTest(unittest.TestCase):
    def setUp(self):
        self.process = e2e.start()
        self.addCleanup(e2e.stop, self.process)
        self.window = e2e.wait_for_window("Keyloft")
        # The controller opens the course window over the splash window at once; the card's
        # checks need the splash window uncovered, so the course window is minimised.
        course = e2e.wait_for_window("Tapwren", timeout=60)
        subprocess.run(["xdotool", "windowminimize", "--sync", str(course)], check=True)

    def loaded_screenshot(self, timeout=20.0):
        """The first screenshot in which the card's panel, its two images and the title show."""
        deadline = time.monotonic() + timeout
        while True:
            shot = Screenshot(self.window)
            # The card grows when the rocket has loaded, so wait for both images as well.
            if (near(shot.at(60, 150), PANEL, 2) and shot.bounding_box(TITLE_GREY, 8, (250, 190, 590, 300))[1] > 100
                    and shot.bounding_box(LOGO_BLUE, 10, (200, 20, 400, 200))[1] > 10000
                    and shot.bounding_box(ROCKET_RED, 12, (8, 188, 300, 320))[1] > 100):
                return shot
            if time.monotonic() > deadline:
                self.fail("the splash card did not show within %.0f s" % timeout)
            time.sleep(0.2)

    def test_card_panel_logo_and_title_where_the_layout_puts_them(self):
        shot = self.loaded_screenshot()
        self.assertEqual((shot.width, shot.height), (600, 500))

        # The panel: 8 px body margin, so the card spans x 8..592; away from its inner shadow it is
        # exactly the panel colour; below the card the window's own background shows.
        for point in [(60, 60), (60, 150), (540, 150), (60, 290), (540, 290), (120, 250)]:
            self.assertTrue(near(shot.at(*point), PANEL, 2), "panel at %s is %s" % (point, shot.at(*point)))
        for point in [(300, 400), (60, 340), (3, 150)]:
            self.assertFalse(near(shot.at(*point), PANEL, 2), "outside the card at %s" % (point,))
        # The brown inner shadow darkens the panel next to its left edge.
        self.assertLess(sum(shot.at(12, 150)), sum(PANEL) - 30)

        # The logo: 160 x 160 centred in the first row (x 220..380, y 28..188); its blue square
        # is inset by 16/256 of the picture.
        box, count = shot.bounding_box(LOGO_BLUE, 10, (8, 8, 592, 188))
        self.assertIsNotNone(box)
        for got, expected in zip(box, (230, 38, 369, 177)):
            self.assertAlmostEqual(got, expected, delta=3, msg="logo square %s" % (box,))
        self.assertGreater(count, 10000)

        # The second row, centred on the card: the rocket, 10 px, then the title, both centred
        # vertically on the row below the logo (y 188..300).
        rocket, _ = shot.bounding_box(ROCKET_RED, 12, (8, 188, 592, 320))
        title, title_pixels = shot.bounding_box(TITLE_GREY, 8, (8, 188, 592, 320))
        self.assertIsNotNone(rocket)
        self.assertIsNotNone(title)
        self.assertGreater(title_pixels, 300)
        self.assertGreaterEqual(title[0], rocket[2] + 10, "the title stands right of the rocket")
        self.assertLess(rocket[0], 300)
        self.assertGreater(title[2], 300)
        row_middle = (188 + 300) / 2
        self.assertAlmostEqual((title[1] + title[3]) / 2, row_middle, delta=10)
        self.assertAlmostEqual((rocket[1] + rocket[3]) / 2, row_middle, delta=10)
        # The whole row is centred on the card's middle, x = 300.
        self.assertAlmostEqual((rocket[0] + title[2]) / 2, 300, delta=30)

    def test_window_carries_the_default_icon(self):
        out = subprocess.run(["xprop", "-id", str(self.window), "-notype", "32c", "_NET_WM_ICON"],
                             capture_output=True, text=True, check=True).stdout
        values = [int(v) for v in out.split("=", 1)[1].replace(" ", "").split(",")]
        self.assertEqual(values[:2], [128, 128])
        self.assertEqual(len(values), 2 + 128 * 128, "one image only")
        # The pixels of the icon file's image (made from plumeko128.png), as ARGB cardinals.
        png = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "icons", "plumeko128.png")
        rgba = subprocess.run(["convert", png, "-depth", "8", "RGBA:-"], capture_output=True, check=True).stdout
        expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
        self.assertEqual(values[2:], expected)
        self.assertEqual(values[2] >> 24, 0, "the top-left corner is transparent")


class AssetFetchTest(unittest.TestCase):
    def test_a_page_of_the_splash_origin_fetches_every_asset(self):
        process = e2e.start("asset-fetch-probe")
        self.addCleanup(e2e.stop, process)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, err.decode())
        report = json.loads(out.decode().strip().splitlines()[-1])
        self.assertEqual(report["origin"], "weft://localhost")

        page_tree = os.path.join(e2e.BUILD_DIR, "page-dist", "app")
        def size(relative):
            return os.path.getsize(os.path.join(page_tree, relative))
        expected = {
            "/": ("text/html", size("index.html")),
            "/index.html": ("text/html", size("index.html")),
            "/index.html?x=1#top": ("text/html", size("index.html")),
            "/missing.png": ("text/html", size("index.html")),
            "/assets/index-qxhO_78O.js": ("text/javascript", size("assets/index-qxhO_78O.js")),
            "/assets/logo-COcwZZt_.png": ("image/png", size("assets/logo-COcwZZt_.png")),
            "/assets/rocket-BJolDRZX.gif": ("image/gif", size("assets/rocket-BJolDRZX.gif")),
        }
        self.assertEqual(sorted(r["path"] for r in report["results"]), sorted(expected))
        for result in report["results"]:
            path = result["path"]
            self.assertNotIn("error", result, path)
            content_type, length = expected[path]
            self.assertEqual(result["status"], 200, path)
            self.assertEqual(result["contentType"], content_type, path)
            self.assertEqual(result["length"], length, path)
            self.assertEqual(result["client"], "client-type weft", path)
            self.assertEqual(result["exposed"], "Weft-Client", path)
            self.assertEqual(result["allowOrigin"], "weft://localhost", path)


if __name__ == "__main__":
    unittest.main()
