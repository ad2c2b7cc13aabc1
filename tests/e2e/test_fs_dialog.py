"""The file-system and dialog services in the real engine: a local page writes and reads files in
the program's folder, meets the scope refusals, and answers native dialogs pressed with xdotool;
a file picked in the open dialog becomes readable, its neighbour does not; FIFOs, huge read
lengths and files too large for one reply are answered at once; a page racing every path command
against a folder flipped into a link reaches nothing outside its scope."""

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


# Swaps `flip` (the real folder) and `parked` (the link) by an atomic exchange of their names, as
# fast as it can, until SIGTERM; then prints how many times it swapped. `flip` is never missing,
# so the page's own recursive mkdir cannot make a new one in between.
FLIPPER = r"""
import ctypes, os, signal, sys
flip, parked = (os.fsencode(p) for p in sys.argv[1:3])
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
running = True
def stop(*_):
    global running
    running = False
signal.signal(signal.SIGTERM, stop)
print("ready", flush=True)
flips = 0
while running:
    if libc.renameat2(AT_FDCWD, flip, AT_FDCWD, parked, RENAME_EXCHANGE) != 0:
        raise OSError(ctypes.get_errno(), "renameat2")
    flips += 1
print(flips, flush=True)
"""


def tree(root):
    """Every folder and file below `root` (links not followed): relative path -> None for a
    folder, the bytes for a file, the target for a link."""
    found = {}
    for parent, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                found[relative] = "link to " + os.readlink(path)
            elif os.path.isdir(path):
                found[relative] = None
            else:
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


class FsLinkRaceTest(unittest.TestCase):
    """A page calls every path command through a folder inside its scope that another process
    keeps flipping between a real folder and a link to a folder outside every scope. Each command
    acts on the folder it judged, so nothing outside changes and no answer tells of an outside file."""

    SECONDS = 6

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(os.path.realpath(os.environ["KEYLOFT_BUILD_DIR"]), "fs-race-%d" % os.getpid())
        cls.outside = os.path.realpath(tempfile.mkdtemp(prefix="keyloft-fs-race-outside-"))
        cls.flip = os.path.join(cls.folder, "flip")
        os.makedirs(cls.flip)
        with open(os.path.join(cls.folder, "source.txt"), "w") as f:
            f.write("inside")
        names = ["o-%d.txt" % i for i in range(300)]
        folders = ["od-%d" % i for i in range(60)]
        for name in names:
            with open(os.path.join(cls.outside, name), "w") as f:
                f.write("outside secret")
        for name in folders:
            os.makedirs(os.path.join(cls.outside, name, "inner"))
            with open(os.path.join(cls.outside, name, "inner", "f.txt"), "w") as f:
                f.write("outside secret")
        os.symlink(cls.outside, os.path.join(cls.folder, "parked"))
        cls.before = tree(cls.outside)
        flipper = subprocess.Popen([sys.executable, "-c", FLIPPER, cls.flip, os.path.join(cls.folder, "parked")],
                                   stdout=subprocess.PIPE, text=True)
        site = probe = None
        try:
            try:
                if flipper.stdout.readline().strip() != "ready":
                    raise AssertionError("the flipper did not start")
                site = course_site.CourseSite()
                probe = course_site.start_probe(
                    e2e.binary("bridge-probe"), site, [course_site.window("main", "probe.html", title="fs-race")],
                    os.path.join(HERE, "..", "fixtures", "fs_dialog", "fs_race_scenario.js"),
                    {"folder": cls.folder, "flip": cls.flip, "outsideNames": names, "outsideFolders": folders,
                     "seconds": cls.SECONDS})
                cls.report = site.wait_report("race", timeout=120)
            finally:
                flipper.terminate()
                cls.flips = int(flipper.communicate(timeout=20)[0].strip() or 0)
                if probe:
                    probe.stop()
                if site:
                    site.close()
        except BaseException:
            cls.tearDownClass()  # setUpClass failed: no tearDownClass follows
            raise
        cls.after = tree(cls.outside)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        shutil.rmtree(cls.outside, ignore_errors=True)

    def test_the_race_ran_through_both_states(self):
        answers = self.report["answers"]
        print("\nlink race: %d flips, %d rounds, %d answered, %d refused"
              % (self.flips, self.report["rounds"], answers["ok"], answers["refused"]), file=sys.stderr)
        self.assertGreater(self.flips, 1000)
        # Calls met the real folder (answered) and the link (refused).
        self.assertGreater(answers["ok"], 0)
        self.assertGreater(answers["refused"], 0)

    def test_nothing_outside_changed(self):
        removed = sorted(set(self.before) - set(self.after))
        made = sorted(set(self.after) - set(self.before))
        changed = sorted(p for p in set(self.before) & set(self.after) if self.before[p] != self.after[p])
        self.assertEqual((removed[:5], made[:5], changed[:5]), ([], [], []),
                         "%d removed or moved, %d made, %d changed outside" % (len(removed), len(made), len(changed)))

    def test_no_answer_tells_of_an_outside_file(self):
        self.assertEqual(self.report["leaks"], {}, self.report["examples"])


if __name__ == "__main__":
    unittest.main()
