"""The command bridge in the real engine: local, remote and ungranted pages calling "greet", the
access texts, request reading, the invoke key, channels and the fallback road."""

import os
import sys
import time
import unittest

import e2e_support as e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "bridge"))
import course_site  # noqa: E402

GREETING = "Hello, Ada! You've been greeted from C++!"


def rejected(text):
    return {"ok": False, "value": text}


def args_error(key, command, cause):
    return rejected("invalid args `%s` for command `%s`: %s" % (key, command, cause))


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite()
        windows = [
            course_site.window("main", "probe.html"),
            course_site.window("remote", cls.site.origin + "/"),
            course_site.window("plain", cls.site.plain_origin + "/"),
            course_site.window("fallback", "fallback.html"),
            course_site.window("remote-fallback", cls.site.origin + "/fallback"),
            course_site.window("plain-fallback", cls.site.plain_origin + "/fallback"),
            course_site.window("throwing", "probe.html"),
            course_site.window("throwing-fallback", "probe.html"),
            course_site.window("throwing-neighbour", "probe.html"),
        ]
        cls.site.pages["/fallback"] = cls.site.pages["/"]
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, "bridge_scenario.js",
                                            {"frameUrl": cls.site.plain_origin + "/"})
        cls.reports = {}

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()

    def report(self, name):
        if name not in self.reports:
            self.reports[name] = self.site.wait_report(name, timeout=60)
        return self.reports[name]

    def test_greet_is_answered_the_same_for_local_remote_and_ungranted_pages(self):
        for label in ("main", "remote", "plain"):
            with self.subTest(label=label):
                r = self.report(label + ":common")
                self.assertEqual(r["greet"], {"ok": True, "value": GREETING})
                self.assertEqual(r["greetEmpty"], {"ok": True, "value": "Hello, ! You've been greeted from C++!"})
                self.assertEqual(r["greetExtra"], {"ok": True, "value": GREETING}, "other members are ignored")

    def test_the_shell_scripts_ran_first_and_their_globals_hold(self):
        for label in ("main", "remote", "plain"):
            with self.subTest(label=label):
                g = self.report(label + ":common")["globals"]
                self.assertEqual(g["metadata"], {"currentWindow": {"label": label}, "currentWebview": {"label": label}})
                self.assertEqual(g["pattern"], {"pattern": "brownfield"})
                self.assertTrue(g["patternFrozen"])
                self.assertIs(g["isWeft"], True)
                self.assertTrue(g["internalsKept"])
                self.assertTrue(g["ipcFrozen"])
                self.assertTrue(g["invokeKept"])
                self.assertEqual(g["plugins"], "object")
                self.assertEqual(g["dispatch"], "function")
                self.assertTrue(g["listenerTable"], "the listener table is made by the first listen")
                self.assertEqual(g["commandUrl"], "ipc://localhost/plugin%3Aevent%7Clisten")
                self.assertEqual(g["assetUrl"], "asset://localhost/%2Fa%20b.png")

    def test_many_calls_are_all_answered_and_leave_no_callback_behind(self):
        r = self.report("main:many-calls")
        self.assertEqual(r["answered"], 160)
        self.assertEqual(r["wrong"], [])
        self.assertEqual(r["after"], r["before"])

    def test_bodies_around_the_host_reading_sizes_arrive_whole(self):
        self.assertEqual(self.report("main:body-sizes"),
                         {str(size): True for size in (8191, 8192, 8193, 65535, 65536, 65537, 65536 + 4 * 1024 * 1024 + 1)})

    def test_greet_argument_errors(self):
        cause = "invalid type: %s, expected a borrowed string"
        for label in ("main", "remote"):
            with self.subTest(label=label):
                r = self.report(label + ":common")
                self.assertEqual(r["greetNoArgs"], args_error("name", "greet", "command greet missing required key name"))
                self.assertEqual(r["greetBytes"], args_error(
                    "name", "greet", "command greet expected a value for key name but the IPC call used a bytes payload"))
                self.assertEqual(r["greetInteger"], args_error("name", "greet", cause % "integer `5`"))
                self.assertEqual(r["greetNegative"], args_error("name", "greet", cause % "integer `-12`"))
                self.assertEqual(r["greetFloat"], args_error("name", "greet", cause % "floating point `1.5`"))
                self.assertEqual(r["greetNull"], args_error("name", "greet", cause % "unit value"))
                self.assertEqual(r["greetBoolean"], args_error("name", "greet", cause % "boolean `true`"))
                self.assertEqual(r["greetArray"], args_error("name", "greet", cause % "sequence"))
                self.assertEqual(r["greetObject"], args_error("name", "greet", cause % "map"))

    def test_a_name_that_differs_in_case_or_by_a_blank_is_not_found(self):
        r = self.report("main:common")
        self.assertEqual(r["greetCase"], rejected("Command Greet not found"))
        self.assertEqual(r["greetBlank"], rejected("Command greet  not found"))

    def test_access_texts(self):
        for label in ("main", "remote"):
            with self.subTest(label=label):
                r = self.report(label + ":common")
                self.assertEqual(r["refused"], rejected("Command plugin:http|fetch not allowed by ACL"))
                self.assertEqual(r["updater"], rejected("plugin updater not found"))
                self.assertEqual(r["unknownCommand"], rejected("Command set_badge_label not found"))
        plain = self.report("plain:common")
        self.assertEqual(plain["updater"], rejected("Command plugin:updater|check not allowed by ACL"),
                         "the gate comes before the router")
        self.assertEqual(plain["unknownCommand"], rejected("Command plugin:window|set_badge_label not allowed by ACL"))
        self.assertEqual(plain["fetchWithoutId"], rejected("missing channel id header"),
                         "the channel fetch command is never refused")

    def test_payloads_are_converted_for_the_host(self):
        r = self.report("main:common")
        self.assertEqual(r["conversions"], {"ok": True, "value": {
            "buffer": [3], "bytes": [1, 2], "custom": "converted", "map": {"k": 1}}})
        self.assertEqual(r["wholePayloadConverted"], {"ok": True, "value": "whole"})
        self.assertEqual(r["rawBody"], {"ok": True, "value": {"bytes": [0, 255, 7]}},
                         "a typed array travels as raw bytes and comes back as an ArrayBuffer")

    def test_bridge_headers_from_the_page_are_replaced(self):
        for label in ("main", "remote"):
            with self.subTest(label=label):
                self.assertEqual(self.report(label + ":common")["bridgeHeadersWin"], {"ok": True, "value": 7})

    def test_request_reading_failures_are_500_texts(self):
        r = self.report("main:reading")

        def failure(text):
            return {"status": 500, "kind": None, "text": text}

        self.assertEqual(r["noKey"], failure("missing Weft-Invoke-Key header"))
        self.assertEqual(r["noCallback"], failure("missing Weft-Callback header"))
        self.assertEqual(r["callbackText"], failure("Weft callback header value must be a numeric string"))
        self.assertEqual(r["callbackTooLarge"], failure("Weft callback header value must be a numeric string"))
        self.assertEqual(r["noError"], failure("missing Weft-Error header"))
        self.assertEqual(r["errorText"], failure("Weft error header value must be a numeric string"))
        self.assertEqual(r["unknownType"], failure("unknown content type"))
        self.assertEqual(r["otherType"], failure("content type text/plain is not implemented"))
        self.assertEqual(r["badJson"], {"pending": True}, "the body of a request with a wrong key is never read")
        self.assertEqual(r["put"], {"status": 405, "kind": None, "text": "only POST and OPTIONS are allowed"})
        self.assertEqual(r["options"], {"status": 200, "kind": None, "text": ""})

    def test_an_opaque_origin_is_not_a_valid_url(self):
        self.assertEqual(self.report("sandboxed"), rejected("Origin header is not a valid URL"))

    def test_a_wrong_invoke_key_is_dropped_with_one_line_that_names_no_key(self):
        self.assertEqual(self.report("main:reading")["wrongKey"], {"pending": True})
        for label in ("fallback", "remote-fallback", "plain-fallback"):
            self.report(label + ":fallback")  # each page posted a message with a wrong key before it reported
        time.sleep(0.5)
        dropped = [line for line in self.probe.stderr_lines if line.startswith("weft: dropped")]
        # Two for the page's own requests (one with a body that is never read), one for each
        # fallback page's message.
        self.assertEqual(dropped, ["weft: dropped a command request with a wrong invoke key"] * 5, self.probe.stderr_lines)

    def test_channel_thresholds_and_an_end_marker_that_overtakes_queued_messages(self):
        r = self.report("main:channel")
        self.assertEqual(r["sent"], {"ok": True, "value": None})
        arrivals = r["arrivals"]
        by_index = {a["index"]: a for a in arrivals if not a.get("end")}
        self.assertEqual(by_index[0], {"index": 0, "jsonBytes": 8191})
        self.assertEqual(by_index[1], {"index": 1, "jsonBytes": 8192})
        self.assertEqual(by_index[2], {"index": 2, "rawBytes": 1023, "counting": True})
        self.assertEqual(by_index[3], {"index": 3, "rawBytes": 1024, "counting": True})
        order = [("end" if a.get("end") else a["index"]) for a in arrivals]
        # Inline messages arrive in the order sent; the queued ones (1 and 3) are fetched, so the
        # end marker, with the count of messages, overtakes them.
        self.assertEqual(order[:3], [0, 2, "end"], arrivals)
        self.assertEqual(sorted(order[3:]), [1, 3])
        self.assertIn({"end": True, "index": 4}, arrivals)
        self.assertEqual(r["refetch"], rejected("data not found"))
        self.assertEqual(r["badChannel"], args_error("channel", "probe_channel", "invalid channel string"))
        self.assertEqual(r["badId"], args_error("channel", "probe_channel", "invalid channel ID"))
        self.assertTrue(r["callbackKept"], "a channel's callback is not one-shot")

    def test_a_reply_for_a_callback_that_is_gone_only_warns(self):
        r = self.report("main:missing-callback")
        self.assertEqual(r["outcome"], {"pending": True})
        self.assertIn("weft: no callback with id 4000000001 (the page may have reloaded while the host was answering)",
                      r["warnings"])

    def test_the_fallback_road_after_the_scheme_failed(self):
        for label in ("fallback", "remote-fallback"):
            with self.subTest(label=label):
                r = self.report(label + ":fallback")
                self.assertTrue(r["firstIntact"], "a reply over 10,240 bytes with quotes and backslashes")
                self.assertGreater(r["firstSize"], 10240)
                self.assertTrue(r["warnings"][0].startswith(
                    "weft: the ipc scheme failed, falling back to the message channel: TypeError"), r["warnings"])
                self.assertEqual(len([w for w in r["warnings"] if "falling back" in w]), 1,
                                 "once failed, the page stays on the fallback")
                self.assertEqual(r["greet"], {"ok": True, "value": GREETING})
                self.assertEqual(r["greetNoArgs"], args_error("name", "greet", "command greet missing required key name"))
                self.assertEqual(r["updater"], rejected("plugin updater not found"))
                self.assertTrue(r["bigErrorIntact"])
                self.assertEqual(r["array"], {"ok": True, "value": [1, "two", None]})
                self.assertEqual(len(r["errors"]), 1, r["errors"])
                self.assertTrue(r["errors"][0].startswith("parse error"), r["errors"])
        plain = self.report("plain-fallback:fallback")
        self.assertEqual(plain["updater"], rejected("Command plugin:updater|check not allowed by ACL"),
                         "the fallback road classifies by the page's URL")
        self.assertEqual(plain["greet"], {"ok": True, "value": GREETING})

    def test_an_exception_in_a_command_rejects_that_call_only(self):
        wrong_type = "[json.exception.type_error.302] type must be number, but is string"
        missing = "[json.exception.out_of_range.403] key 'value' not found"
        bytes_text = {"throwing": "std::get: wrong index for variant",  # raw bytes on the scheme road
                      "throwing-fallback": "[json.exception.type_error.304] cannot use at() with array"}
        for label in ("throwing", "throwing-fallback"):
            r = self.report(label + ":throwing")
            for where in ("handler", "task", "main-thread", "posted"):
                with self.subTest(label=label, where=where):
                    self.assertEqual(r[where], {"wrongType": rejected(wrong_type), "missing": rejected(missing),
                                                "wellFormed": {"ok": True, "value": 7}})
            self.assertEqual(r["bytes"], rejected(bytes_text[label]))
            self.assertEqual(r["greet"], {"ok": True, "value": GREETING})
        self.assertEqual(self.report("throwing-neighbour:greet"), {"ok": True, "value": GREETING})
        self.assertIsNone(self.probe.process.poll(), "the host is still running")
        # One line on standard error for each call that threw, naming the command and the text.
        line = 'weft: command "probe_strict_number" failed with an exception: "%s"'
        expected = sorted([line % wrong_type, line % missing] * 8 + [line % text for text in bytes_text.values()])
        written = sorted(entry for entry in self.probe.stderr_lines if entry.startswith('weft: command "probe_strict'))
        self.assertEqual(written, expected)


if __name__ == "__main__":
    unittest.main()
