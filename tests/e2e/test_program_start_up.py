"""The whole program's start-up on the stand-in course site: the course window's size from the
screen width, its placement and frame, the splash window hidden once the course has loaded, the
settings window centred on the course window's monitor, and the controller's console texts.

Run at two screen widths (KEYLOFT_E2E_SCREEN): 1600 gives 1030 x 720, 1920 gives 1200 x 800."""

import os
import time
import unittest

import e2e_support as e2e
import program_support as ps

SCREEN_WIDTH = int(os.environ.get("KEYLOFT_E2E_SCREEN", "1920x1080").split("x")[0])
EXPECTED_SIZE = {1600: (1030, 720), 1920: (1200, 800)}[SCREEN_WIDTH]


def engine_processes(parent, name):
    """(pid, start in seconds since boot) of the engine's running processes of that name (as the
    kernel gives it, cut to 15 characters) started by `parent`, in the order they started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                line = stat.read()
        except OSError:
            continue
        command = line[line.index("(") + 1:line.rindex(")")]
        fields = line[line.rindex(")") + 2:].split()
        if int(fields[1]) == parent and command == name and fields[0] != "Z":
            found.append((int(entry), int(fields[19]) / os.sysconf("SC_CLK_TCK")))
    return sorted(found, key=lambda found_entry: found_entry[1])


def texts(entries):
    """Console entries as their first argument, the entry's text or value."""
    return [entry["args"][0] for entry in entries]


class StartUpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tray = ps.TrayHost()
        cls.site = ps.stand_in_site.StandInSite()
        cls.program = ps.Program()
        cls.loaded = cls.site.wait_report("loaded", label=ps.COURSE, timeout=60)
        cls.announced = cls.site.wait_report("announced", label=ps.COURSE, timeout=30)
        cls.windows = ps.Windows().find()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.site.close()
        cls.tray.stop()

    def course(self, cmd, **args):
        result = self.site.call(ps.COURSE, "invoke", cmd="plugin:window|" + cmd, args=dict(args, label=ps.COURSE))
        self.assertTrue(result["ok"], result)
        return result["value"]

    def test_a_course_window_sized_by_the_screen_width_frameless_fixed_and_centred(self):
        window = self.windows.course
        x, y, width, height = e2e.geometry(window)
        self.assertEqual((width, height), EXPECTED_SIZE)
        self.assertEqual(ps.frame_extents(window), [0, 0, 0, 0], "frameless")
        hints = ps.size_hints(window)
        self.assertIn("program specified minimum size: %d by %d" % EXPECTED_SIZE, hints)
        work_x, work_y, work_w, work_h = ps.work_area()
        self.assertEqual((x, y), ((work_w - width) // 2 + work_x, (work_h - height) // 2 + work_y))
        self.assertEqual(self.course("inner_size"), {"width": width, "height": height})
        self.assertEqual(ps.active_window(), window, "the course window has the focus")

    def test_window_loaded_shows_the_course_window_and_hides_the_splash_window(self):
        ps.eventually(lambda: not ps.mapped(self.windows.splash), what="the splash window hidden")
        self.assertTrue(ps.mapped(self.windows.course))
        self.assertEqual(ps.all_windows_named(ps.SPLASH_TITLE), [self.windows.splash], "hidden, not closed")

        # One more changes nothing that shows; the controller logs it all the same.
        logged = len(self.site.console_entries())
        self.assertTrue(self.site.call(ps.COURSE, "emit", event="window-loaded", payload={"label": ps.COURSE})["ok"])
        self.site.wait_console(lambda entry: entry["seq"] >= logged and entry["args"][0].get("event") == "window-loaded"
                               if isinstance(entry["args"][0], dict) else False)
        time.sleep(0.3)
        self.assertTrue(ps.mapped(self.windows.course))
        self.assertFalse(ps.mapped(self.windows.splash))

    def test_the_console_texts_in_order(self):
        self.site.wait_console(lambda entry: entry["args"][0] == "remoteWebview loaed")
        entries = self.site.console_entries()
        facts = self.loaded["osFacts"]
        first = entries[0]["args"]
        self.assertEqual(first, [" ".join([facts["platform"], facts["arch"], facts["version"]]), *EXPECTED_SIZE])
        self.assertEqual(facts["platform"], "linux")
        order = [text for text in texts(entries) if isinstance(text, str)]
        self.assertEqual(order[1:4], ["remoteWindow running", "remoteWebview running", "remoteWebview loaed"])
        loaed = next(entry for entry in entries if entry["args"][0] == "remoteWebview loaed")["args"]
        self.assertEqual(loaed[1]["event"], "loaed")
        self.assertEqual(loaed[1]["payload"], {"label": ps.COURSE})
        self.assertIsInstance(loaed[1]["id"], int)
        # Every "window-loaded" the course page sent (it repeats it while the splash shows) is
        # logged as the event object, after the start-up texts.
        loaded_events = [entry["args"][0] for entry in entries if isinstance(entry["args"][0], dict)]
        self.assertGreaterEqual(len(loaded_events), 1)
        for event in loaded_events[:self.announced["windowLoaded"]]:
            self.assertEqual((event["event"], event["payload"]), ("window-loaded", {"label": ps.COURSE}))
        self.assertEqual([entry for entry in entries if entry["level"] == "unhandled"], [], "nothing was refused")

    def test_the_course_page_has_a_web_process_of_its_own_started_beside_the_splash_pages(self):
        # The splash page and the course page never share a process; the course page's was started
        # while the splash page loaded, not after its controller asked for the course window.
        def two():
            found = engine_processes(self.program.process.pid, "WebKitWebProces")
            return found if len(found) == 2 else None
        processes = ps.eventually(two, timeout=30, what="two web processes")
        (_, splash_started), (_, course_started) = processes
        self.assertLess(course_started - splash_started, 0.25, processes)

    def test_the_network_process_gives_back_the_heap_its_connections_leave(self):
        # Each report the course page posts goes on a new TLS connection, and each leaves the
        # network process's heap larger when it closes; the process gives those free pages back
        # at its next memory check (every 30 s) instead of keeping them for the program's life.
        network = ps.eventually(lambda: engine_processes(self.program.process.pid, "WebKitNetworkPr"),
                                what="the network process")[0][0]
        anonymous = lambda: e2e.process_mib(network, "smaps_rollup", "Pss_Anon")  # noqa: E731
        peak = anonymous()
        for number in range(15):
            self.assertTrue(self.site.call(ps.COURSE, "emit", event="e2e-nothing", payload=number)["ok"])
            peak = max(peak, anonymous())
        ps.eventually(lambda: anonymous() < peak - 5, timeout=45,
                      what="the network process below its peak of %.0f MiB" % peak)

    def test_the_settings_window_opens_centred_on_the_monitor_under_the_course_window(self):
        self.course("set_position", value={"Physical": {"x": 100, "y": 50}})
        ps.eventually(lambda: e2e.geometry(self.windows.course)[:2] == (100, 50), what="the course window moved")
        self.assertEqual(self.course("inner_position"), {"x": 100, "y": 50})
        self.assertTrue(self.site.call(ps.COURSE, "emit", event="app-config", payload=None)["ok"])
        settings = ps.eventually(self.windows.settings, timeout=30, what="the settings window")
        self.assertEqual(len(settings), 1)
        x, y, width, height = e2e.geometry(settings[0])
        self.assertEqual((width, height), (500, 400))
        left, right, top, bottom = ps.frame_extents(settings[0])
        self.assertGreater(top, 0, "the settings window has a title bar")
        work_x, work_y, work_w, work_h = ps.work_area()
        self.assertEqual(x - left, (work_w - (width + left + right)) // 2 + work_x)
        self.assertEqual(y - top, (work_h - (height + top)) // 2 + work_y)
        self.site.wait_report("loaded", label=ps.SETTINGS)


if __name__ == "__main__":
    unittest.main()
