"""The image service in the real engine: a page that names a FIFO, a device or a file larger than
a decoded picture may be is refused at once, without reading the file and without holding the
other window; the pictures one web view keeps are bounded in all; a raw image without pixels is
refused, also as a window icon, before it reaches the toolkit."""

import os
import shutil
import struct
import sys
import tempfile
import unittest
import urllib.request
import zlib

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "image", "image_scenario.js")
ICON_FILE = os.path.join(HERE, "..", "..", "icons", "plumeko32.png")
# The most bytes of pixels one picture may take (kMaxDecodedBytes); one web view's kept images
# may hold two such pictures (kKeptImagesLimit).
MAX_DECODED_BYTES = 512 << 20
MEMORY_LIMIT = "failed to process image: Memory limit exceeded"


def write_blank_png(path, width, height):
    """A PNG of transparent black pixels, RGBA, compressed row by row (about 1 KiB per MiB)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    packer = zlib.compressobj(9)
    row = bytes(1 + width * 4)  # filter byte 0, then the row's pixels
    pixels = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


class ImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="keyloft-image-")
        os.mkfifo(os.path.join(cls.folder, "pipe"))
        # A real picture at its start, then more than a decoded picture may take: sparse, so
        # that it costs no disk.
        huge = os.path.join(cls.folder, "huge.png")
        shutil.copyfile(ICON_FILE, huge)
        os.truncate(huge, MAX_DECODED_BYTES + 1)
        write_blank_png(os.path.join(cls.folder, "large.png"), 16384, MAX_DECODED_BYTES // (16384 * 4))
        cls.site = course_site.CourseSite()
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site,
                                            [course_site.window("main", "probe.html", title="image-main"),
                                             course_site.window("other", "probe.html", title="image-other")],
                                            SCENARIO, {"folder": cls.folder})

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_files_that_are_no_image_files_and_the_bound_on_kept_images(self):
        limits = self.site.wait_report("limits", timeout=90)
        # Refused at once, without waiting for a writer, and the other window was answered.
        self.assertEqual(self.site.wait_report("other:greet", timeout=30), {"ok": True, "value": "Hello, other! You've been greeted from C++!"})
        self.assertEqual(limits["fifo"], {"ok": False, "value": "Operation not supported (os error 95)"})
        self.assertEqual(limits["zero"], {"ok": False, "value": "Operation not supported (os error 95)"})
        # Refused before it was read: the host never held half a GiB.
        self.assertEqual(limits["huge"], {"ok": False, "value": "File too large (os error 27)"})
        self.assertLess(e2e.process_mib(self.probe.process.pid, "status", "VmHWM"), MAX_DECODED_BYTES / (1 << 20))
        empty = "invalid image: a 0 x 0 image has no pixels; its width and height must be above zero"
        self.assertEqual(limits["emptyNew"], {"ok": False, "value": empty})
        self.assertEqual(limits["emptyIcon"], {"ok": False, "value": empty})
        self.assertFalse([line for line in self.probe.stderr_lines if "CRITICAL" in line], self.probe.stderr_lines)

        urllib.request.urlopen(urllib.request.Request(self.site.report_url + "kept:go", data=b"null"), timeout=10)
        full = self.site.wait_report("kept:full", timeout=240)
        self.assertTrue(full["first"]["ok"], full["first"])
        self.assertTrue(full["second"]["ok"], full["second"])
        self.assertEqual(full["size"], {"ok": True, "value": {"width": 16384, "height": 8192}})
        # The web view's images hold 1 GiB: nothing more is kept, however small, in that web view.
        for name in ("third", "raw", "icon"):
            self.assertEqual(full[name], {"ok": False, "value": MEMORY_LIMIT}, name)
        self.assertTrue(self.site.wait_report("other:kept", timeout=30)["ok"], "another web view has a bound of its own")

        kept = self.site.wait_report("kept", timeout=120)
        self.assertEqual(kept["closed"], {"ok": True, "value": None})
        self.assertTrue(kept["rawAfterClose"]["ok"], kept["rawAfterClose"])
        # Half a GiB less four bytes is left: too little for one more picture of the largest size.
        self.assertEqual(kept["largeAfterClose"], {"ok": False, "value": MEMORY_LIMIT})


if __name__ == "__main__":
    unittest.main()
