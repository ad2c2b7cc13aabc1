"""Start-up, placement of the splash window, and the ways the program ends."""

import subprocess
import time
import unittest

import e2e_support as e2e


class SplashWindowTest(unittest.TestCase):
    def setUp(self):
        self.process = e2e.start()
        self.addCleanup(e2e.stop, self.process)

    def test_window_is_titled_sized_and_centred_on_the_work_area(self):
        window = e2e.wait_for_window("Keyloft")
        x, y, width, height = e2e.geometry(window)
        self.assertEqual((width, height), (600, 500))
        left, right, top, bottom = e2e.cardinals(window, "_NET_FRAME_EXTENTS")
        work_x, work_y, work_w, work_h = e2e.root_cardinals("_NET_WORKAREA")[:4]
        self.assertEqual((work_w, work_h), (1920, 1040), "the test window manager keeps a 40-pixel strip")
        # The frame's origin is centred: its width counts both side borders, its height the title bar.
        frame_x = (work_w - (width + left + right)) // 2 + work_x
        frame_y = (work_h - (height + top)) // 2 + work_y
        self.assertEqual((x - left, y - top), (frame_x, frame_y))

    def test_window_is_not_resizable_and_keeps_its_title(self):
        window = e2e.wait_for_window("Keyloft")
        time.sleep(1.0)  # the page has loaded by now; its title must not reach the title bar
        self.assertEqual(e2e.wm_name(window), "Keyloft")
        out = subprocess.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"],
                                           capture_output=True, text=True).stdout
        self.assertIn("program specified minimum size: 600 by 500", out)
        self.assertIn("program specified maximum size: 600 by 500", out)

    def test_closing_the_last_window_ends_the_program_with_status_zero(self):
        e2e.wait_for_window("Keyloft")
        e2e.close_window("Keyloft")
        self.assertEqual(self.process.wait(timeout=20), 0)


class FatalPathsTest(unittest.TestCase):
    def test_a_panicking_context_build_reports_and_ends_with_101_without_a_window(self):
        process = e2e.start("context-panic-probe")
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 101)
        lines = err.decode().splitlines()
        self.assertRegex(lines[0], r"^thread 'weft-context' panicked at .+:\d+:\d+:$")
        self.assertEqual(lines[1], "called `Result::unwrap()` on an `Err` value: the configuration document is damaged")
        self.assertEqual(lines[2:], ["weft: the application context could not be built"])
        self.assertEqual(out, b"")
        self.assertEqual(e2e.windows_named("Keyloft"), [])

    def test_a_failing_service_setup_is_fatal_with_the_run_failure_message(self):
        process = e2e.start("setup-failure-probe")
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 101)
        lines = err.decode().splitlines()
        self.assertRegex(lines[0], r"^thread 'main' panicked at .+:\d+:\d+:$")
        self.assertEqual(lines[1], "error while running weft application: failing: cannot start")
        self.assertEqual(e2e.windows_named("Keyloft"), [])


if __name__ == "__main__":
    unittest.main()
