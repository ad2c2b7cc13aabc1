"""The process, OS-facts and opener services in the real program: pages exit and restart it, read
the OS facts and open URLs and paths with the desktop's default handlers."""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_support as e2e

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
sys.path.insert(0, os.path.join(FIXTURES, "bridge"))
import course_site  # noqa: E402


def rejected(text):
    return {"ok": False, "value": text}


def start_probe(site, mode, args=(), env=None, windows=None, config=None):
    """The bridge probe with one local window "main" whose page runs this room's scenario in `mode`."""
    script = tempfile.NamedTemporaryFile("w", suffix=".js", prefix="keyloft-scenario-", delete=False)
    with open(os.path.join(FIXTURES, "bridge", "prelude.js")) as prelude, \
            open(os.path.join(FIXTURES, "opener_os_process", "scenario.js")) as body:
        script.write(prelude.read() + "\n" + body.read())
    script.close()
    windows = windows or [course_site.window("main", "probe.html")]
    full_env = dict(os.environ, KEYLOFT_PROBE_WINDOWS=json.dumps(windows), KEYLOFT_PROBE_SCRIPT=script.name,
                    KEYLOFT_PROBE_CONFIG=json.dumps(dict(config or {}, mode=mode, reportUrl=site.report_url)))
    full_env.update(env or {})
    process = subprocess.Popen([e2e.binary("bridge-probe"), *args], env=full_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return course_site.Probe(process)


def executable(pid):
    try:
        return os.path.realpath(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return None


def command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
        return [part.decode() for part in cmdline.read().split(b"\0")[:-1]]


class ProcessServiceTest(unittest.TestCase):
    def setUp(self):
        self.site = course_site.CourseSite()
        self.addCleanup(self.site.close)

    def test_exit_refuses_codes_that_are_not_32_bit_numbers_then_ends_with_status_zero(self):
        probe = start_probe(self.site, "exit")
        self.addCleanup(probe.process.stderr.close)
        self.addCleanup(probe.stop)
        refused = self.site.wait_report("exit:refused", timeout=60)

        def error(cause):
            return rejected("invalid args `code` for command `exit`: " + cause)

        self.assertEqual(refused["missing"], error("command exit missing required key code"))
        self.assertEqual(refused["text"], error('invalid type: string "3", expected i32'))
        self.assertEqual(refused["tooLarge"]["ok"], False)
        self.assertTrue(refused["tooLarge"]["value"].startswith("invalid args `code` for command `exit`: "))
        self.assertEqual(refused["fraction"], error("invalid type: floating point `1.5`, expected i32"))
        self.assertEqual(probe.process.wait(timeout=30), 0, "the loop ends with 0 whatever code the page gave")

    def test_restart_starts_a_first_instance_with_the_same_arguments(self):
        marker = "KEYLOFT_RESTART_MARK=%d-%f" % (os.getpid(), time.time())
        name, value = marker.split("=", 1)
        probe = start_probe(self.site, "restart", args=("--flag1", "--flag2"), env={name: value})
        self.addCleanup(probe.process.stderr.close)
        self.addCleanup(probe.stop)
        self.site.wait_report("restart:asked", timeout=60)
        self.assertEqual(probe.process.wait(timeout=30), 0, "the old process ends with 0")
        # The new process shows its window and runs its page: it did not hand over to the old one.
        self.site.wait_report("restart:running", timeout=60)
        # The web engine's helper processes inherit the environment too; the program is the one
        # running the probe's executable.
        probe_binary = os.path.realpath(e2e.binary("bridge-probe"))
        successors = [pid for pid in e2e.processes_with_environment(marker)
                      if pid != probe.process.pid and executable(pid) == probe_binary]
        self.assertEqual(len(successors), 1, "exactly one new process runs")
        successor = successors[0]
        self.addCleanup(lambda: os.kill(successor, signal.SIGKILL))
        arguments = command_line(successor)
        self.assertEqual(arguments[1:], ["--flag1", "--flag2"])


def os_release_version():
    for path in ("/etc/os-release", "/usr/lib/os-release"):
        try:
            with open(path) as release:
                for line in release:
                    if line.startswith("VERSION_ID="):
                        return line.split("=", 1)[1].strip().strip('"\'') or "Unknown"
            return "Unknown"
        except OSError:
            continue
    return "Unknown"


class OsServiceTest(unittest.TestCase):
    def test_the_page_reads_the_facts_and_asks_for_host_name_and_locale(self):
        site = course_site.CourseSite()
        self.addCleanup(site.close)
        probe = start_probe(site, "os", env={"LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "", "LANG": "de_AT.UTF-8"})
        self.addCleanup(probe.process.stderr.close)
        self.addCleanup(probe.stop)
        r = site.wait_report("os", timeout=60)
        self.assertEqual(r["facts"], {"eol": "\n", "os_type": "linux", "platform": "linux", "family": "unix",
                                      "version": os_release_version(), "arch": os.uname().machine,
                                      "exe_extension": ""})
        self.assertEqual((r["writable"], r["enumerable"], r["configurable"]), (False, False, False))
        self.assertEqual(r["hostname"], {"ok": True, "value": socket.gethostname()})
        self.assertEqual(r["locale"], {"ok": True, "value": "de-AT"})
        self.assertEqual(r["platform"], rejected("Command platform not found"))
        self.assertEqual(r["version"], rejected("Command version not found"))


HANDLED_TYPES = ("x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "inode/directory", "text/plain")


class OpenerServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="keyloft-opener-")
        data_home = os.path.join(cls.folder, "data")
        e2e.install_recording_handler(data_home, HANDLED_TYPES)
        cls.record = os.path.join(cls.folder, "record.jsonl")
        cls.documents = os.path.join(cls.folder, "documents")
        os.makedirs(cls.documents)
        cls.document = os.path.join(cls.documents, "notes.txt")
        with open(cls.document, "w") as document:
            document.write("notes\n")
        cls.site = course_site.CourseSite()
        windows = [course_site.window("main", "probe.html"), course_site.window("remote", cls.site.origin + "/")]
        cls.probe = start_probe(cls.site, "opener", windows=windows,
                                env={"XDG_DATA_HOME": data_home, "KEYLOFT_OPENER_RECORD": cls.record},
                                config={"folder": cls.documents, "document": cls.document})
        cls.commands = cls.site.wait_report("opener:commands", timeout=60)
        cls.links = {label: cls.site.wait_report(label + ":links", timeout=60) for label in ("main", "remote")}

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.probe.process.stderr.close()
        cls.site.close()

    def recorded(self, expected_count, timeout=20.0):
        """The arguments the handler was started with, once `expected_count` starts are recorded."""
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            if os.path.exists(self.record):
                with open(self.record) as record:
                    lines = [json.loads(line) for line in record if line.strip()]
                if len(lines) >= expected_count:
                    break
            time.sleep(0.1)
        time.sleep(0.5)  # a later, unexpected start would show up here
        with open(self.record) as record:
            return [json.loads(line) for line in record if line.strip()]

    def test_commands_admit_what_the_program_scopes_allow(self):
        c = self.commands
        ok = {"ok": True, "value": None}
        for name in ("https", "mailto", "folder", "document"):
            self.assertEqual(c[name], ok, name)
        self.assertEqual(c["file"], rejected("Not allowed to open url file:///etc/passwd"))
        self.assertEqual(c["capitals"], rejected("Not allowed to open url HTTPS://elsewhere.example/"))
        self.assertEqual(c["withProgram"], rejected("Not allowed to open url https://elsewhere.example/ with sh"))
        self.assertEqual(c["missing"], rejected("Not allowed to open path no/such/file.txt"))
        self.assertEqual(c["reveal"], rejected("Command plugin:opener|reveal_item_in_dir not allowed by ACL"))

    def test_link_clicks_that_leave_the_page_go_to_the_default_browser(self):
        taken = {"blank": True, "blankAlt": False, "blankMeta": False, "blankMiddle": False, "plain": False,
                 "plainCtrl": True, "plainShift": True, "sameOrigin": False, "ftp": False, "shadow": True}
        for label in ("main", "remote"):
            with self.subTest(label=label):
                self.assertEqual(self.links[label], taken)

    def test_the_default_handler_gets_exactly_the_admitted_targets(self):
        link_urls = ["https://links.example/%s/%s" % (label, name) for label in ("main", "remote")
                     for name in ("blank", "ctrl", "shift", "shadow")]
        expected = ["https://elsewhere.example/page?q=1", "mailto:someone@example.org",
                    self.documents, self.document] + link_urls
        got = self.recorded(len(expected))

        # A desktop entry's "%u" may receive a local file as its path or as a file URL.
        def local(target):
            return target[len("file://"):] if target.startswith("file://") else target

        self.assertEqual(sorted(local(args[0]) for args in got if len(args) == 1), sorted(expected))
        self.assertEqual(len(got), len(expected), "every start carries the target as its one argument")


if __name__ == "__main__":
    unittest.main()
