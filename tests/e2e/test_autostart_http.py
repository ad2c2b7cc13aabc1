"""The launch-at-login and HTTP services in the real program: a page turns the XDG autostart entry
on and off while the user's switch is flipped in the file, and every exit writes the cookie file."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import e2e_support as e2e

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
sys.path.insert(0, os.path.join(FIXTURES, "bridge"))
import course_site  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "context", "app.json")) as app:
    IDENTIFIER = json.load(app)["identifier"]


def start_probe(site, config_home, cache_home):
    script = tempfile.NamedTemporaryFile("w", suffix=".js", prefix="keyloft-scenario-", delete=False)
    with open(os.path.join(FIXTURES, "bridge", "prelude.js")) as prelude, \
            open(os.path.join(FIXTURES, "autostart_http", "scenario.js")) as body:
        script.write(prelude.read() + "\n" + body.read())
    script.close()
    env = dict(os.environ, KEYLOFT_PROBE_WINDOWS=json.dumps([course_site.window("main", "probe.html")]),
               KEYLOFT_PROBE_SCRIPT=script.name, KEYLOFT_PROBE_CONFIG=json.dumps({"reportUrl": site.report_url}),
               XDG_CONFIG_HOME=config_home, XDG_CACHE_HOME=cache_home)
    return course_site.Probe(subprocess.Popen([e2e.binary("bridge-probe")], env=env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))


class AutostartAndHttpTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="keyloft-autostart-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.config_home = os.path.join(self.folder, "config")
        self.cache_home = os.path.join(self.folder, "cache")
        self.site = course_site.CourseSite()
        self.addCleanup(self.site.close)

    def test_the_login_entry_follows_the_commands_and_the_users_switch_and_exit_writes_the_cookies(self):
        cookie_file = os.path.join(self.cache_home, IDENTIFIER, ".cookies")
        os.makedirs(os.path.dirname(cookie_file))
        with open(cookie_file, "w") as stale:
            stale.write("not a cookie record\n")
        probe = start_probe(self.site, self.config_home, self.cache_home)
        self.addCleanup(probe.stop)

        on = self.site.wait_report("autostart:on", timeout=60)
        ok_null = {"ok": True, "value": None}
        self.assertEqual(on["before"], {"isEnabled": {"ok": True, "value": False},
                                        "disable": {"ok": False, "value": "No such file or directory (os error 2)"}})
        self.assertEqual(on["enable"], ok_null)
        self.assertEqual(on["enabled"], {"ok": True, "value": True})

        entry = os.path.join(self.config_home, "autostart", "Keyloft.desktop")
        with open(entry) as desktop:
            text = desktop.read()
        executable = os.path.realpath(e2e.binary("bridge-probe"))
        self.assertIn('\nExec="%s" --flag1 --flag2\n' % executable, text)
        self.assertTrue(text.startswith("[Desktop Entry]\n"), text)

        # The user switches the entry off in the desktop's startup settings.
        with open(entry, "w") as desktop:
            desktop.write(text.replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false"))
        self.site.reported.add("autostart:switched-off")

        off = self.site.wait_report("autostart:off", timeout=60)
        self.assertEqual(off["switchedOff"], {"ok": True, "value": False})
        self.assertEqual(off["enableAgain"], ok_null)
        self.assertEqual(off["enabledAgain"], {"ok": True, "value": True})
        self.assertEqual(off["disable"], ok_null)
        self.assertEqual(off["disabled"], {"ok": True, "value": False})
        self.assertFalse(os.path.exists(entry))

        self.assertEqual(probe.process.wait(timeout=30), 0)
        with open(cookie_file) as cookies:
            self.assertEqual(cookies.read(), "", "the exit rewrote the file from the empty jar")
        self.assertEqual([line for line in probe.stderr_lines if "http" in line], [])


if __name__ == "__main__":
    unittest.main()
