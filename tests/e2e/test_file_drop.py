"""Files dragged from another program onto windows in the real engine under openbox: a small X
client plays the drag source, and the page of a window that takes file drops sees the drag events
and may read what was dropped; a window that takes none sees nothing."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "window", "drop_scenario.js")


def ok(value):
    return {"ok": True, "value": value}


def forbidden(path):
    return {"ok": False, "value": "forbidden path: " + path}


def read_back(data):
    return ok({"bytes": list(data)})


class FileDropTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="keyloft-drop-")
        cls.file = os.path.join(cls.folder, "a dropped é.txt")
        cls.kept = os.path.join(cls.folder, "kept folder")
        cls.in_folder = os.path.join(cls.kept, "inner.txt")
        cls.outside = os.path.join(cls.folder, "neighbour.txt")
        os.mkdir(cls.kept)
        for path, text in ((cls.file, b"dropped\n"), (cls.in_folder, b"inside\n"), (cls.outside, b"not dropped\n")):
            with open(path, "wb") as f:
                f.write(text)
        # Two local paths and an address of another kind, which is no path.
        cls.uris = [pathlib.Path(cls.file).as_uri(), pathlib.Path(cls.kept).as_uri(), "https://example.org/x.txt"]
        cls.site = course_site.CourseSite()
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site,
                                            [course_site.window("main", "probe.html", title="Drop main")], SCENARIO,
                                            {"file": cls.file, "inFolder": cls.in_folder, "outside": cls.outside})

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def drag(self, window_id, mode, points):
        done = subprocess.run([e2e.binary("xdnd-source"), str(window_id), mode,
                               ";".join("%d,%d" % point for point in points), *self.uris],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines(), done.stderr

    def test_dropped_files_reach_the_page_and_become_readable(self):
        windows = self.site.wait_report("drop:windows", timeout=60)
        self.assertEqual(windows, {"dropzone": ok(None), "elsewhere": ok(None)})
        ready = self.site.wait_report("drop:ready", timeout=60)
        self.assertEqual(ready, {"file": forbidden(self.file), "inFolder": forbidden(self.in_folder)})
        zone = e2e.wait_for_window("Drop zone")
        elsewhere = e2e.wait_for_window("No drops")

        # The window that takes no file drops leaves the drag to the engine: no drag events, and
        # nothing becomes readable.
        self.drag(elsewhere, "drop", [(50, 50)])
        self.site.reported.add("ack:elsewhere")
        seen = self.site.wait_report("drop:elsewhere")
        self.assertEqual(seen, {"events": [], "file": forbidden(self.file)})

        status, lines, errors = self.drag(zone, "leave", [(60, 50), (120, 90)])
        self.assertEqual((status, lines), (0, ["status 60,50 accepted XdndActionCopy",
                                               "status 120,90 accepted XdndActionCopy", "left"]), errors)
        status, lines, errors = self.drag(zone, "drop", [(200, 150)])
        self.assertEqual((status, lines), (0, ["status 200,150 accepted XdndActionCopy", "finished accepted"]), errors)
        self.site.reported.add("ack:dropped")

        done = self.site.wait_report("drop:done")
        paths = [self.file, self.kept]
        self.assertEqual(done["events"], [
            {"event": "weft://drag-enter", "payload": {"paths": paths, "position": {"x": 60, "y": 50}}},
            {"event": "weft://drag-over", "payload": {"position": {"x": 120, "y": 90}}},
            {"event": "weft://drag-leave", "payload": None},
            {"event": "weft://drag-enter", "payload": {"paths": paths, "position": {"x": 200, "y": 150}}},
            {"event": "weft://drag-drop", "payload": {"paths": paths, "position": {"x": 200, "y": 150}}},
        ])
        # A dropped file is readable, and so is everything below a dropped folder; its neighbour is not.
        self.assertEqual(done["file"], read_back(b"dropped\n"))
        self.assertEqual(done["inFolder"], read_back(b"inside\n"))
        self.assertEqual(done["outside"], forbidden(self.outside))


if __name__ == "__main__":
    unittest.main()
