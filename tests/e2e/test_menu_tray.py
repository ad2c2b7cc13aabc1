"""Menus, tray icons and images in the real program: a page builds the controller's tray menu and
icon through the bridge; a notification-area host on the test's session bus (tests/e2e/tray_host)
lists the icon, reads its pixmap and exported menu, clicks it and chooses entries; a context menu
is shown over the page and photographed."""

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

SCENARIO = os.path.join(HERE, "..", "fixtures", "menu_tray", "tray_scenario.js")
ICON_FILE = os.path.join(HERE, "..", "..", "icons", "plumeko128.png")
CAPTIONS = ["显示主窗口", "设置", "帮助", "重启", "退出"]


def tray_host(*args):
    return e2e.tray_host(*args, timeout=20)


def captions(layout):
    return [child.get("label") for child in layout["children"]]


def screenshot():
    """The root window as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return 1920, 1080, data


class MenuTrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite()
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site,
                                            [course_site.window("main", "probe.html", title="Menus")], SCENARIO)
        cls.ready = cls.site.wait_report("tray:ready", timeout=60)
        # The watcher appears only now, after both icons exist: they register when it comes.
        cls.watcher = subprocess.Popen([e2e.binary("tray-host"), "watcher"], stdout=subprocess.PIPE, text=True)
        assert cls.watcher.stdout.readline().strip() == "ready"
        deadline = time.monotonic() + 20
        while len(tray_host("list")) < 2:
            assert time.monotonic() < deadline, "the icons did not register with the watcher"
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        cls.watcher.kill()
        cls.watcher.wait()
        cls.probe.stop()
        cls.site.close()

    def item(self, item_id):
        for index, item in enumerate(tray_host("list", ICON_FILE)):
            if item["Id"] == item_id:
                return index, item
        self.fail("no tray item %r" % item_id)

    def delivered(self, name, timeout=10):
        return self.site.wait_report("delivered:" + name, timeout=timeout)

    def test_1_the_controllers_icon_with_its_menu_and_pixmap(self):
        a = self.ready
        self.assertTrue(a["menu"]["ok"] and a["tray"]["ok"], a)
        self.assertEqual(a["setMenu"], {"ok": True, "value": None})
        self.assertEqual(a["setMenuCheck"], {"ok": False, "value": "unexpected menu item kind"})
        for key, command in (("windowsRoleWithout", "set_as_windows_menu_for_nsapp"),
                             ("helpRoleWithout", "set_as_help_menu_for_nsapp")):
            self.assertEqual(a[key], {"ok": False, "value": "invalid args `rid` for command `%s`: command %s missing "
                                                            "required key rid" % (command, command)})
        self.assertEqual(a["helpRole"], {"ok": True, "value": None})
        _, item = self.item(a["tray"]["value"][1])
        self.assertEqual(item["Status"], "Active")
        self.assertEqual(item["ToolTip"]["title"], "Tapwren")
        self.assertTrue(item["ItemIsMenu"])
        self.assertEqual(captions(item["menu"]), CAPTIONS)
        self.assertEqual(len(item["IconPixmap"]), 1)
        pixmap = item["IconPixmap"][0]
        self.assertEqual((pixmap["width"], pixmap["height"], pixmap["bytes"]), (128, 128, 128 * 128 * 4))
        self.assertTrue(pixmap["sameAsFile"], "the pixmap is not the 128 x 128 icon in ARGB")

    def test_2_a_left_click_shows_the_menu_and_quit_reaches_its_own_channel(self):
        index, _ = self.item(self.ready["tray"]["value"][1])
        shown = tray_host("left-click", index, 1800, 10)["shown"]
        self.assertEqual(captions(shown), CAPTIONS)
        tray_host("choose", index, "退出")
        self.assertEqual(self.delivered("quit:1"), "quit")
        time.sleep(0.5)
        others = [name for name in self.site.reported if name.startswith("delivered:") and not name.startswith("delivered:quit")
                  and not name.startswith("delivered:tray") and not name.startswith("delivered:earlier")
                  and not name.startswith("delivered:later")]
        self.assertEqual(others, [])

    def test_3_two_items_with_one_id_deliver_to_the_later_channel(self):
        index, item = self.item("dup")
        self.assertEqual(item["Title"], "Dupes")
        self.assertTrue(item["ItemIsMenu"], "by default a left click opens the menu")
        tray_host("choose", index, "first")
        self.assertEqual(self.delivered("later:1"), "twice")
        tray_host("choose", index, "silent")
        time.sleep(0.5)
        self.assertNotIn("delivered:earlier:1", self.site.reported)

    def test_3b_a_disabled_entry_delivers_nothing_when_the_host_clicks_it(self):
        self.assertEqual(self.ready["disabled"], {"ok": True, "value": None})
        index, item = self.item("dup")
        shown = {child.get("label"): child for child in item["menu"]["children"]}
        for label in ("off", "later off"):
            self.assertFalse(shown[label].get("enabled", True), "%s is shown enabled" % label)
            tray_host("choose", index, label)
        # Clicks are taken in order: once a later one has delivered, the disabled ones are past.
        before = len([name for name in self.site.reported if name.startswith("delivered:later:")])
        tray_host("choose", index, "first")
        self.delivered("later:%d" % (before + 1))
        self.assertEqual([name for name in self.site.reported if name.startswith(("delivered:off:", "delivered:laterOff:"))],
                         [])

    def test_4_clicks_on_the_icon_become_click_events(self):
        index, _ = self.item("dup")
        tray_host("secondary", index, 25, 35)
        down, up = self.delivered("dupTray:1"), self.delivered("dupTray:2")
        self.assertEqual(list(down), ["type", "id", "position", "rect", "button", "buttonState"])
        self.assertEqual(down["id"], "dup")
        self.assertEqual(down["position"], {"x": 25, "y": 35})
        self.assertEqual(down["rect"]["position"], {"Physical": {"x": 25, "y": 35}})
        self.assertEqual((down["button"], down["buttonState"], up["buttonState"]), ("Middle", "Down", "Up"))

    def test_5_images(self):
        a = self.ready
        self.assertEqual(a["iconBytes"], 128 * 128 * 4)
        self.assertEqual(a["iconSize"], {"ok": True, "value": {"width": 128, "height": 128}})
        self.assertEqual(a["textImage"], {"ok": False, "value": "failed to process image: The image format could not be determined"})

    def test_6_a_context_menu_over_the_page(self):
        window = e2e.wait_for_window("Menus")
        x, y, _, _ = e2e.geometry(window)
        before = screenshot()[2]
        self.site.reported.add("step:popup")
        self.assertEqual(self.site.wait_report("popup:shown"), {"ok": True, "value": None})
        deadline = time.monotonic() + 10
        while True:
            time.sleep(0.3)
            width, height, after = screenshot()
            changed = [(i // 3) % width for i in range(0, len(after), 3) if after[i:i + 3] != before[i:i + 3]]
            if changed or time.monotonic() > deadline:
                break
        rows = sorted({(i // 3) // width for i in range(0, len(after), 3) if after[i:i + 3] != before[i:i + 3]})
        self.assertTrue(changed, "no menu appeared")
        # The menu opens at the point asked for, below and right of it, tall enough for its rows.
        self.assertGreaterEqual(min(changed), x + 40 - 2)
        self.assertGreaterEqual(rows[0], y + 30 - 2)
        self.assertGreater(rows[-1] - rows[0], 3 * 15)
        shot = os.environ.get("KEYLOFT_MENU_SCREENSHOT")
        if shot:
            subprocess.run(["import", "-window", "root", "-crop", "400x300+%d+%d" % (x, y), shot], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=False)

    def menu_pixels(self, before):
        """The x and y of every screen pixel that differs from `before` once a menu has appeared
        (within 10 s); the menu is then closed with Escape."""
        deadline = time.monotonic() + 10
        while True:
            time.sleep(0.3)
            width, _, after = screenshot()
            changed = [i // 3 for i in range(0, len(after), 3) if after[i:i + 3] != before[i:i + 3]]
            if changed or time.monotonic() > deadline:
                break
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        self.assertTrue(changed, "no menu appeared")
        return [i % width for i in changed], [i // width for i in changed]

    def test_6b_a_host_without_menus_of_its_own_asks_the_icon_for_its_menu(self):
        index, _ = self.item(self.ready["tray"]["value"][1])
        before = screenshot()[2]
        tray_host("context", index, 900, 500)
        self.assertEqual(self.delivered("tray:1")["button"], "Right")
        xs, ys = self.menu_pixels(before)
        # Five rows at the point the host gave.
        self.assertGreaterEqual((min(xs), min(ys)), (898, 498))
        self.assertGreater(max(ys) - min(ys), 5 * 15)

    def test_6c_a_context_menu_at_the_pointer(self):
        x, y, _, _ = e2e.geometry(e2e.wait_for_window("Menus"))
        subprocess.run(["xdotool", "mousemove", str(x + 200), str(y + 150)], check=True)
        time.sleep(0.2)
        before = screenshot()[2]
        self.site.reported.add("step:pointer")
        self.assertEqual(self.site.wait_report("pointer:shown"), {"ok": True, "value": None})
        xs, ys = self.menu_pixels(before)
        self.assertGreaterEqual((min(xs), min(ys)), (x + 200 - 2, y + 150 - 2))
        self.assertLess((min(xs), min(ys)), (x + 200 + 10, y + 150 + 10))

    def test_7_remove_by_id_and_the_last_handle_take_the_icon_off_the_bus(self):
        _, item = self.item("dup")
        dup = item["service"] + item["path"]
        _, main = self.item(self.ready["tray"]["value"][1])
        self.assertIn(dup, tray_host("registered"))
        self.site.reported.add("step:remove")
        self.assertEqual(self.site.wait_report("removed-by-id"), {"ok": True, "value": None})
        self.assertIn("dup", [item["Id"] for item in tray_host("list")], "a page still holds a handle")
        self.site.reported.add("step:close")
        self.assertEqual(self.site.wait_report("closed"), {"ok": True, "value": None})
        rid = self.ready["dupTray"]["value"][0]
        self.assertEqual(self.site.wait_report("closed-again"),
                         {"ok": False, "value": "The resource id %d is invalid." % rid})
        self.assertEqual([item["Id"] for item in tray_host("list")], [self.ready["tray"]["value"][1]])
        # A watcher that knows items by bus name drops the icon once its name has lost its owner.
        deadline = time.monotonic() + 5
        while dup in tray_host("registered") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(tray_host("registered"), [main["service"] + main["path"]])

    def test_8_a_menu_bar_above_the_page(self):
        self.site.reported.add("step:menubar")
        m = self.site.wait_report("menubar", timeout=20)
        self.assertEqual(m["first"], {"ok": True, "value": None})
        self.assertLess(m["heightAfter"], m["heightBefore"], "the page did not make room for the menu bar")
        self.assertTrue(m["second"]["ok"], m)
        self.assertEqual(m["second"]["value"][1], "bar")
        self.assertEqual(m["elsewhere"], {"ok": False, "value": "window not found"})
        shot = os.environ.get("KEYLOFT_MENUBAR_SCREENSHOT")
        if shot:
            x, y, _, _ = e2e.geometry(e2e.wait_for_window("Menus"))
            subprocess.run(["import", "-window", "root", "-crop", "420x120+%d+%d" % (x, y), shot], check=True)


if __name__ == "__main__":
    unittest.main()
