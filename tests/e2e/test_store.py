"""The store commands in the real engine: a local page and a course-site page open stores under
the application-data folder, change them, receive "store://change" and find the files written."""

import json
import os
import sys
import unittest

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "store", "store_scenario.js")


DEEP = 100000


def ok(value):
    return {"ok": True, "value": value}


def rejected(text):
    return {"ok": False, "value": text}


def store_folder():
    data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local", "share")
    return os.path.join(data_home, "com.corvandel.app")


def read(name):
    with open(os.path.join(store_folder(), name), encoding="utf-8") as f:
        return f.read()


class StoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Files of the user's that a save must treat with care: a private one and a link.
        os.makedirs(os.path.join(store_folder(), "e2e"))
        with open(os.path.join(store_folder(), "e2e", "kept.json"), "w") as f:
            f.write("{}")
        os.chmod(os.path.join(store_folder(), "e2e", "kept.json"), 0o600)
        with open(os.path.join(store_folder(), "linked-target.json"), "w") as f:
            f.write("{}")
        os.symlink("../linked-target.json", os.path.join(store_folder(), "e2e", "linked.json"))
        with open(os.path.join(store_folder(), "e2e", "real.json"), "w") as f:
            f.write('{"a": 1}')
        os.symlink("real.json", os.path.join(store_folder(), "e2e", "link.json"))
        with open(os.path.join(store_folder(), "e2e", "deep.json"), "w") as f:
            f.write('{"k": ' + "[" * DEEP + "]" * DEEP + "}")
        cls.site = course_site.CourseSite()
        windows = [
            course_site.window("main", "probe.html"),
            course_site.window("remote", cls.site.origin + "/"),
        ]
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, SCENARIO)
        cls.before_save = cls.site.wait_report("main:before-save", timeout=60)
        cls.local_file_before_save = os.path.exists(os.path.join(store_folder(), "e2e", "local.json"))
        cls.site.reported.add("test:checked-before-save")
        cls.local = cls.site.wait_report("main:seen", timeout=60)
        cls.remote = cls.site.wait_report("remote:seen", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()

    def test_a_local_page_loads_sets_gets_and_saves(self):
        seen = self.local
        rid = seen["load"]["value"]
        self.assertIsInstance(rid, int)
        self.assertEqual(seen["loadAgain"], ok(rid))
        self.assertEqual(seen["set"], ok(None))
        self.assertEqual(seen["get"], ok([{"n": [1, 2.5, None], "text": "héllo"}, True]))
        self.assertEqual(seen["getMissing"], ok([None, False]))
        self.assertFalse(self.local_file_before_save, "without auto-save nothing is written before save")
        self.assertEqual(seen["save"], ok(None))
        self.assertEqual(read("e2e/local.json"),
                         '{\n  "greeting": {\n    "n": [\n      1,\n      2.5,\n      null\n    ],\n'
                         '    "text": "héllo"\n  }\n}')

    def test_a_course_page_uses_every_command_and_hears_each_change(self):
        seen = self.remote
        rid = seen["load"]["value"]
        path = os.path.join(store_folder(), "e2e", "remote.json")
        self.assertEqual(seen["getStore"], ok(rid))
        self.assertEqual(seen["has"], ok(True))
        self.assertEqual(seen["entries"], ok([["a", 1]]))
        self.assertEqual(seen["deleteMissing"], ok(False))
        self.assertEqual(seen["delete"], ok(True))
        self.assertEqual(seen["length"], ok(1))
        # Compared as text: the members come in their fixed order.
        prefix = '{"path":%s,"resourceId":%d,' % (json.dumps(path), rid)
        events = [e for e in seen["events"] if e.startswith(prefix)]  # the local page's store sends too
        self.assertEqual(events, [
            prefix + '"key":"a","value":1,"exists":true}',
            prefix + '"key":"a","value":1,"exists":true}',
            prefix + '"key":"b","value":[true],"exists":true}',
            prefix + '"key":"a","value":null,"exists":false}',
        ])
        # Auto-save 0 wrote every change within its command.
        self.assertEqual(read("e2e/remote.json"), '{\n  "b": [\n    true\n  ]\n}')

    def test_a_save_keeps_the_mode_and_the_link_of_existing_files(self):
        self.assertEqual(self.local["kept"], ok(None))
        self.assertEqual(self.local["linked"], ok(None))
        kept = os.path.join(store_folder(), "e2e", "kept.json")
        self.assertEqual(os.stat(kept).st_mode & 0o7777, 0o600)
        self.assertEqual(read("e2e/kept.json"), '{\n  "saved": true\n}')
        linked = os.path.join(store_folder(), "e2e", "linked.json")
        self.assertTrue(os.path.islink(linked))
        self.assertEqual(read("linked-target.json"), '{\n  "saved": true\n}')

    def test_a_link_and_its_target_are_one_store_and_a_nul_is_refused(self):
        seen = self.local
        self.assertIsInstance(seen["viaLink"]["value"], int)
        self.assertEqual(seen["viaTarget"], seen["viaLink"])
        self.assertEqual(seen["withNul"], rejected("the store path must not contain a NUL character"))
        self.assertEqual(seen["linkSaved"], ok(None))
        self.assertTrue(os.path.islink(os.path.join(store_folder(), "e2e", "link.json")))
        self.assertEqual(read("e2e/real.json"), '{\n  "a": 1,\n  "b": 2\n}')

    def test_a_file_nested_too_deep_opens_empty_and_is_moved_aside(self):
        seen = self.local
        self.assertEqual(seen["deepGet"], ok([None, False]))
        self.assertEqual(seen["deepReload"], rejected("Failed to deserialize store. recursion limit exceeded"))
        self.assertEqual(seen["deepSaved"], ok(None))
        self.assertEqual(read("e2e/deep.json"), "{}")
        self.assertEqual(read("e2e/deep.json.corrupt"), '{"k": ' + "[" * DEEP + "]" * DEEP + "}")
        self.assertIsNone(self.probe.process.poll(), "the host ended")

    def test_the_engines_profile_is_apart_from_the_stores(self):
        seen = self.remote
        self.assertEqual(seen["engineNamed"], ok(None))
        self.assertEqual(read("cookies.sqlite"), '{\n  "k": 1\n}')
        self.assertEqual(seen["intoProfile"], rejected(
            'the store path "webkit/cookies.sqlite" names the web engine\'s profile folder'))
        cookies = os.path.join(store_folder(), "webkit", "cookies.sqlite")
        with open(cookies, "rb") as f:
            self.assertEqual(f.read(16), b"SQLite format 3\0")

    def test_refusals_and_replacement(self):
        seen = self.remote
        self.assertEqual(seen["badAutoSave"], rejected(
            "invalid args `autoSave` for command `load`: data did not match any variant of untagged enum AutoSave"))
        self.assertFalse(seen["escape"]["ok"])
        self.assertIn("must be relative", seen["escape"]["value"])
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(store_folder()), "outside.json")))
        self.assertEqual(seen["unknownSerializer"], rejected('Serialize Function "yaml" not found'))
        new_rid = seen["replaced"]["value"]
        self.assertNotEqual(new_rid, seen["load"]["value"])
        self.assertEqual(seen["oldRid"], rejected("The resource id %d is invalid." % seen["load"]["value"]))
        self.assertEqual(seen["newLength"], ok(0))
        self.assertEqual(read("e2e/remote.json"), '{\n  "b": [\n    true\n  ]\n}', "kept until the new store saves")


if __name__ == "__main__":
    unittest.main()
