"""The shell's task runtime in the real program: tasks that wait for the main thread while a page
keeps calling and asks to exit end with the closed-loop failure, and the program ends at once."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_support as e2e

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
sys.path.insert(0, os.path.join(FIXTURES, "bridge"))
import course_site  # noqa: E402

CLOSED = "probe: hand-over ended: the event loop has been closed"


class ShutdownTest(unittest.TestCase):
    def setUp(self):
        self.site = course_site.CourseSite()
        self.addCleanup(self.site.close)

    def test_a_page_calling_during_shutdown_does_not_hold_the_exit(self):
        script = tempfile.NamedTemporaryFile("w", suffix=".js", prefix="keyloft-scenario-", delete=False)
        with open(os.path.join(FIXTURES, "bridge", "prelude.js")) as prelude, \
                open(os.path.join(FIXTURES, "shell", "shutdown_scenario.js")) as body:
            script.write(prelude.read() + "\n" + body.read())
        script.close()
        self.addCleanup(os.unlink, script.name)
        env = dict(os.environ, KEYLOFT_PROBE_WINDOWS=json.dumps([course_site.window("main", "probe.html")]),
                   KEYLOFT_PROBE_SCRIPT=script.name,
                   KEYLOFT_PROBE_CONFIG=json.dumps({"holders": 4, "reportUrl": self.site.report_url}))
        probe = course_site.Probe(subprocess.Popen([e2e.binary("bridge-probe")], env=env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
        self.addCleanup(probe.stop)
        self.site.wait_report("shutdown:calling", timeout=60)
        asked = time.monotonic()
        try:
            status = probe.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end within 15 s of the exit request")
        took = time.monotonic() - asked
        probe._reader.join(timeout=5)
        self.assertEqual(status, 0, probe.stderr_lines)
        closed = [line for line in probe.stderr_lines if line == CLOSED]
        self.assertGreaterEqual(len(closed), 1, probe.stderr_lines)
        self.assertEqual([line for line in probe.stderr_lines if line.startswith("probe:") and line != CLOSED], [])
        self.assertLess(took, 10.0)


if __name__ == "__main__":
    unittest.main()
