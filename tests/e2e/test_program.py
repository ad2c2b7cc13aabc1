"""The whole program on the stand-in course site: the course page's window events, links, a second
launch, and the tray menu's five entries."""

import json
import os
import tempfile
import time
import unittest

import e2e_support as e2e
import program_support as ps

# Payloads that do not name the course window: they are logged and nothing else happens.
NOT_THE_COURSE_WINDOW = [{"label": "main"}, {}, "remoteWebview", None]


class RunningProgram(unittest.TestCase):
    """One copy of the program per test class, started once its course page has loaded, with the
    test notification-area host running before it."""

    env = None
    args = ()

    @classmethod
    def setUpClass(cls):
        cls.tray = ps.TrayHost()
        cls.site = ps.stand_in_site.StandInSite()
        cls.program = ps.Program(cls.args, env=cls.env)
        cls.site.wait_report("announced", label=ps.COURSE, timeout=60)
        cls.windows = ps.Windows().find()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.site.close()
        cls.tray.stop()

    def invoke(self, cmd, label=ps.COURSE, from_window=ps.COURSE, **args):
        result = self.site.call(from_window, "invoke", cmd=cmd, args=dict(args, label=label))
        self.assertTrue(result["ok"], (cmd, result))
        return result["value"]

    def state(self):
        """What the host reports of the course window: visible, minimised, maximised."""
        return {name: self.invoke("plugin:window|is_" + name) for name in ("visible", "minimized", "maximized")}

    def emit_and_wait_logged(self, event, payload):
        """Emits from the course page and waits until the controller has logged the delivery."""
        logged = len(self.site.console_entries())
        self.assertTrue(self.site.call(ps.COURSE, "emit", event=event, payload=payload)["ok"])
        entry = self.site.wait_console(
            lambda entry: entry["seq"] >= logged and isinstance(entry["args"][0], dict)
            and entry["args"][0].get("event") == event and entry["args"][0].get("payload") == payload,
            what="the controller's log of %s %r" % (event, payload))
        self.assertEqual(len(entry["args"]), 1, "the event object alone")
        return entry

    def unhandled_since(self, seq):
        return [entry["args"][0] for entry in self.site.console_entries()
                if entry["seq"] >= seq and entry["level"] == "unhandled"]


class CourseWindowEventsTest(RunningProgram):
    def test_the_window_events_act_only_for_the_course_window(self):
        normal = {"visible": True, "minimized": False, "maximized": False}
        self.assertEqual(self.state(), normal)
        for event in ("window-min", "window-max", "window-restore", "window-close"):
            for payload in NOT_THE_COURSE_WINDOW:
                with self.subTest(event=event, payload=payload):
                    self.emit_and_wait_logged(event, payload)
                    time.sleep(0.2)
                    self.assertEqual(self.state(), normal)
        self.assertTrue(ps.mapped(self.windows.course))

        course = {"label": ps.COURSE}
        self.emit_and_wait_logged("window-min", course)
        ps.eventually(lambda: self.state()["minimized"], what="minimised")
        self.assertIn("HIDDEN", ps.wm_state(self.windows.course))

        # Restoring un-maximises; it does not unminimise.
        self.emit_and_wait_logged("window-restore", course)
        time.sleep(0.3)
        self.assertTrue(self.state()["minimized"])
        self.invoke("plugin:window|unminimize")
        ps.eventually(lambda: not self.state()["minimized"], what="unminimised")

        self.emit_and_wait_logged("window-max", course)
        ps.eventually(lambda: self.state()["maximized"], what="maximised")
        self.emit_and_wait_logged("window-restore", course)
        ps.eventually(lambda: not self.state()["maximized"], what="un-maximised")

        # Closing only hides: the window and its page live on, and "window-loaded" shows it again.
        self.emit_and_wait_logged("window-close", course)
        ps.eventually(lambda: not ps.mapped(self.windows.course), what="hidden")
        self.assertFalse(self.state()["visible"])
        self.assertIn(ps.COURSE, self.invoke("plugin:window|get_all_windows", label=None))
        self.emit_and_wait_logged("window-loaded", course)
        ps.eventually(lambda: ps.mapped(self.windows.course), what="shown again")
        self.assertFalse(ps.mapped(self.windows.splash))
        self.assertEqual(self.unhandled_since(0), [])


class LinksAndTrayTest(RunningProgram):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="keyloft-links-")
        cls.record = os.path.join(cls.folder, "record.jsonl")
        data_home = os.path.join(cls.folder, "data")
        e2e.install_recording_handler(data_home, HANDLED_TYPES)
        cls.env = {"XDG_DATA_HOME": data_home, "KEYLOFT_OPENER_RECORD": cls.record}
        super().setUpClass()

    def recorded(self, count, timeout=20.0):
        ps.eventually(lambda: os.path.exists(self.record) and len(read_lines(self.record)) >= count,
                      timeout, "%d starts of the default handler" % count)
        time.sleep(0.5)
        return read_lines(self.record)

    def test_openurl_opens_the_address_in_the_default_browser_and_refusals_open_nothing(self):
        seq = len(self.site.console_entries())
        for payload in ({"url": "file:///etc/passwd"}, {"label": ps.COURSE}, {"url": "https://elsewhere.example/a?b=1"}):
            self.assertTrue(self.site.call(ps.COURSE, "emit", event="openurl", payload=payload)["ok"])
        self.assertEqual(self.recorded(1), [["https://elsewhere.example/a?b=1"]])
        refusals = ps.eventually(lambda: len(self.unhandled_since(seq)) >= 2 and self.unhandled_since(seq))
        self.assertEqual(sorted(refusals), sorted([
            "Not allowed to open url file:///etc/passwd",
            "invalid args `url` for command `open_url`: command open_url missing required key url"]))
        # Not logged: "openurl" has no console text of its own.
        self.assertEqual([e for e in self.site.console_entries()[seq:] if e["level"] == "log"], [])


    def test_the_tray_menu_opens_help_settings_and_the_course_window(self):
        # Help: the course site's help pages in the default browser.
        before = len(read_lines(self.record)) if os.path.exists(self.record) else 0
        self.tray.choose("帮助")
        self.assertEqual(self.recorded(before + 1)[before:], [[self.site.origin + "/help/"]])

        # Settings: one window, centred on the course window's monitor; a second choice is refused
        # by the host and changes nothing.
        self.tray.choose("设置")
        settings = ps.eventually(self.windows.settings, timeout=30, what="the settings window")
        self.site.wait_report("loaded", label=ps.SETTINGS)
        x, y, width, height = e2e.geometry(settings[0])
        left, right, top, bottom = ps.frame_extents(settings[0])
        work_x, work_y, work_w, work_h = ps.work_area()
        self.assertEqual((x - left, y - top), ((work_w - (width + left + right)) // 2 + work_x,
                                               (work_h - (height + top)) // 2 + work_y))
        focused = ps.active_window()
        self.tray.choose("设置")
        time.sleep(1.0)
        self.assertEqual(self.windows.settings(), settings)
        self.assertEqual(ps.active_window(), focused)
        self.assertEqual(len([r for r in self.site.reports if r.get("kind") == "loaded" and r["label"] == ps.SETTINGS]), 1)
        self.invoke("plugin:window|close", label=ps.SETTINGS)
        ps.eventually(lambda: not self.windows.settings(), what="the settings window closed")

        # The course window, hidden by the page, comes back shown and focused.
        self.emit_and_wait_logged("window-close", {"label": ps.COURSE})
        ps.eventually(lambda: not ps.mapped(self.windows.course), what="hidden")
        self.tray.choose("显示主窗口")
        ps.eventually(lambda: ps.mapped(self.windows.course) and ps.active_window() == self.windows.course,
                      what="shown and focused")


class QuitTest(RunningProgram):
    def test_quit_ends_the_program_with_status_zero_and_takes_the_icon_away(self):
        self.assertEqual(len(self.tray.items()), 1)
        self.tray.choose("退出")
        self.assertEqual(self.program.wait(timeout=30), 0)
        ps.eventually(lambda: self.tray.items() == [], what="the tray icon removed")


class RestartTest(RunningProgram):
    args = ("--flag1", "--flag2")

    def test_restart_starts_a_new_first_copy_with_the_same_arguments(self):
        old = self.program.process.pid
        after = self.site.report_count()
        self.tray.choose("重启")
        self.assertEqual(self.program.wait(timeout=30), 0)
        new = ps.eventually(lambda: [pid for pid in ps.program_processes() if pid != old], timeout=30,
                            what="the relaunched copy")
        self.addCleanup(lambda: [os.kill(pid, 9) for pid in ps.program_processes()])
        self.assertEqual(len(new), 1)
        self.assertEqual(ps.command_line(new[0])[1:], ["--flag1", "--flag2"])
        # It is the first copy: it opens its own course window, and a later launch hands over to it.
        self.site.wait_report("loaded", label=ps.COURSE, after=after, timeout=60)
        self.assertEqual(ps.second_launch(), 0)
        self.assertEqual([pid for pid in ps.program_processes() if pid != old], new)


def read_lines(path):
    with open(path) as record:
        return [json.loads(line) for line in record if line.strip()]


HANDLED_TYPES = ("x-scheme-handler/http", "x-scheme-handler/https")


class SecondLaunchTest(RunningProgram):
    def test_a_second_launch_brings_the_course_window_forward(self):
        course = {"label": ps.COURSE}
        # Hidden: shown and focused.
        self.emit_and_wait_logged("window-close", course)
        ps.eventually(lambda: not ps.mapped(self.windows.course), what="hidden")
        self.assertEqual(ps.second_launch(), 0)
        ps.eventually(lambda: ps.mapped(self.windows.course) and ps.active_window() == self.windows.course,
                      what="shown and focused")

        # Minimised: unminimised, shown and focused.
        self.emit_and_wait_logged("window-min", course)
        ps.eventually(lambda: self.state()["minimized"], what="minimised")
        self.assertEqual(ps.second_launch(), 0)
        ps.eventually(lambda: not self.state()["minimized"] and ps.active_window() == self.windows.course,
                      what="unminimised and focused")
        self.assertEqual(self.program.process.poll(), None)

        # Destroyed: a new course window opens, with a fresh page.
        loads = len([r for r in self.site.reports if r.get("kind") == "loaded" and r.get("label") == ps.COURSE])
        after = self.site.report_count()
        seq = len(self.site.console_entries())
        self.site.send(ps.COURSE, "invoke", cmd="plugin:window|destroy", args={})
        self.site.wait_console(lambda entry: entry["seq"] >= seq and entry["args"][0] == "remoteWebview destroyed")
        destroyed = next(e for e in self.site.console_entries()[seq:] if e["args"][0] == "remoteWebview destroyed")
        self.assertEqual(destroyed["args"][1]["event"], "weft://destroyed")
        self.assertEqual(destroyed["args"][1]["payload"], None)
        ps.eventually(lambda: not ps.all_windows_named(ps.DISPLAY_TITLE), what="the course window gone")

        self.assertEqual(ps.second_launch(), 0)
        self.site.wait_report("loaded", label=ps.COURSE, after=after, timeout=30)
        self.windows.find()
        ps.eventually(lambda: ps.mapped(self.windows.course), what="the new course window shown")
        self.assertEqual(self.state()["visible"], True)
        self.assertEqual(len([r for r in self.site.reports if r.get("kind") == "loaded" and r.get("label") == ps.COURSE]),
                         loads + 1)
        self.site.wait_console(lambda entry: entry["seq"] >= seq and entry["args"][0] == "remoteWebview running")


if __name__ == "__main__":
    unittest.main()
