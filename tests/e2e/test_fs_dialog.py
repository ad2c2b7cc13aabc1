"""The file-system and dialog services in the real engine: a local page writes and reads files in
the program's folder, meets the scope refusals, and answers native dialogs pressed with xdotool;
a file picked in the open dialog becomes readable, its neighbour does not; FIFOs, huge read
lengths and files too large for one reply are answered at once."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "fs_dialog", "fs_scenario.js")
# The largest whole file the host answers (kLargestFileReply); the buffer of one "read" is at
# least 64 KiB (kSmallestReadBuffer).
LARGEST_FILE_REPLY = 1 << 30
SMALLEST_READ_BUFFER = 64 * 1024


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def press_in(title, *keys, text=None):
    """Waits for the dialog window of that title, focuses it and sends keys (and typed text)."""
    window = e2e.wait_for_window(title, timeout=30)
    time.sleep(0.5)
    xdotool("windowactivate", "--sync", str(window))
    for key in keys:
        if key == "TEXT":
            xdotool("type", "--delay", "20", text)
        else:
            xdotool("key", "--clearmodifiers", key)
        time.sleep(0.3)


class FsDialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(os.path.realpath(os.environ["KEYLOFT_BUILD_DIR"]), "fs-e2e-%d" % os.getpid())
        os.makedirs(cls.folder)
        cls.outside_dir = tempfile.mkdtemp(prefix="keyloft-fs-outside-")
        cls.outside = os.path.join(os.path.realpath(cls.outside_dir), "picked.txt")
        with open(cls.outside, "w") as f:
            f.write("picked by the user")
        with open(cls.outside + ".neighbour", "w") as f:
            f.write("not picked")
        cls.limits = os.path.join(cls.folder, "limits")
        os.makedirs(cls.limits)
        os.mkfifo(os.path.join(cls.limits, "pipe"))
        with open(os.path.join(cls.limits, "small.txt"), "w") as f:
            f.write("seventeen bytes!!")
        with open(os.path.join(cls.limits, "huge.bin"), "wb") as f:
            f.truncate(LARGEST_FILE_REPLY + 1)  # sparse: costs no disk
        cls.site = course_site.CourseSite()
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site,
                                            [course_site.window("main", "probe.html", title="fs-main")],
                                            SCENARIO, {"folder": cls.folder, "outside": cls.outside})

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()
        shutil.rmtree(cls.folder, ignore_errors=True)
        shutil.rmtree(cls.outside_dir, ignore_errors=True)

    def test_files_scopes_and_dialogs(self):
        r = self.site.wait_report("fs", timeout=60)
        self.assertEqual(r["write"], {"ok": True, "value": None})
        self.assertEqual(r["append"], {"ok": True, "value": None})
        self.assertEqual(bytes(r["read"]["value"]["bytes"]), b"one\r\ntwo\nend")
        self.assertEqual([bytes(x["value"]["bytes"]) for x in r["lines"]], [b"one\0", b"two\0", b"end\0", b"\1"])
        self.assertFalse(r["afterEnd"]["ok"])
        self.assertRegex(r["afterEnd"]["value"], r"^The resource id \d+ is invalid\.$")
        self.assertTrue(r["stat"]["value"]["isDirectory"])
        self.assertEqual(list(r["stat"]["value"].keys())[:4], ["isFile", "isDirectory", "isSymlink", "size"])
        self.assertEqual(sorted(r["readDir"]["value"], key=lambda entry: entry["name"]),
                         [{"name": "a b.txt", "isDirectory": False, "isFile": True, "isSymlink": False},
                          {"name": "limits", "isDirectory": True, "isFile": False, "isSymlink": False}])
        self.assertEqual(r["forbidden"], {"ok": False, "value": "forbidden path: " + self.outside})
        self.assertFalse(r["dotdot"]["ok"])
        self.assertTrue(r["dotdot"]["value"].endswith("rewrite the path without the use of `../`"), r["dotdot"])
        # The system would read "a b.txt" for this name.
        self.assertEqual(r["nul"], {"ok": False, "value": "the path must not contain a NUL character"})
        self.assertEqual(r["watch"], {"ok": False, "value": "Command watch not found"})
        self.assertEqual(r["size"], {"ok": False, "value": "Command plugin:fs|size not allowed by ACL"})

        press_in("e2e-message", "Return")
        self.assertEqual(self.site.wait_report("message", timeout=30), {"ok": True, "value": True})
        # "Sure" is the first of the two buttons; Escape closes the dialog without pressing it.
        press_in("e2e-ask", "Escape")
        self.assertEqual(self.site.wait_report("ask", timeout=30), {"ok": True, "value": False})

        # The page's confirm is the native dialog, titled with the application's name.
        press_in("Keyloft", "Return")
        self.assertEqual(self.site.wait_report("confirm", timeout=30), {"ok": True, "value": True})

        press_in("e2e-open", "ctrl+l", "TEXT", "Return", text=self.outside)
        o = self.site.wait_report("open", timeout=30)
        self.assertEqual(o["picked"], {"ok": True, "value": self.outside})
        self.assertEqual(bytes(o["read"]["value"]["bytes"]), b"picked by the user")
        self.assertEqual(o["neighbour"], {"ok": False, "value": "forbidden path: " + self.outside + ".neighbour"})

    def test_limits(self):
        r = self.site.wait_report("limits", timeout=90)
        pipe = os.path.join(self.limits, "pipe")
        self.assertEqual(r["pipeWrite"], {"ok": False, "value": "failed to open file at path: " + pipe +
                                          " with error: No such device or address (os error 6)"})
        self.assertTrue(r["pipeOpen"]["ok"], r["pipeOpen"])
        self.assertEqual(r["pipeRead"], {"ok": True, "value": {"bytes": [0] * 24}})
        self.assertEqual(r["pipeReadFile"], {"ok": True, "value": {"bytes": []}})
        self.assertTrue(r["hugeLen"]["ok"], r["hugeLen"])
        self.assertEqual(r["hugeLen"]["value"]["count"], 17)
        self.assertEqual(r["hugeLen"]["value"]["text"], "seventeen bytes!!")
        self.assertLessEqual(r["hugeLen"]["value"]["size"], SMALLEST_READ_BUFFER + 8)
        huge = os.path.join(self.limits, "huge.bin")
        self.assertEqual(r["tooLarge"], {"ok": False, "value": "failed to read file as text at path: " + huge +
                                         " with error: File too large (os error 27)"})


if __name__ == "__main__":
    unittest.main()
