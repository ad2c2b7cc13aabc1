"""Events between web views in the real engine: listen, once, unlisten, emit, emit_to with every
target kind, the name rule, host emits and the close-request rule."""

import os
import sys
import time
import unittest

import e2e_support as e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "bridge"))
import course_site  # noqa: E402


def rejected(text):
    return {"ok": False, "value": text}


NAME_RULE = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."


class EventsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite()
        windows = [
            course_site.window("main", "probe.html"),
            course_site.window("remoteWebview", cls.site.origin + "/"),
            course_site.window("keeper", "keeper.html"),
            course_site.window("leaver", "leaver.html"),
        ]
        cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, "events_scenario.js")
        cls.seen = cls.site.wait_report("main:seen", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()

    def test_a_remote_emit_reaches_the_local_listener_with_event_payload_and_id(self):
        (delivery,) = self.seen["windowMin"]
        self.assertEqual(delivery["event"], "window-min")
        self.assertEqual(delivery["payload"], {"label": "remoteWebview"})
        self.assertIsInstance(delivery["id"], int)

    def test_once_runs_a_single_time_and_unlisten_stops_deliveries(self):
        self.assertEqual(self.seen["once"], [1])
        self.assertEqual(self.seen["unlistened"], [])
        self.assertEqual(self.seen["unlisten"], {"ok": True, "value": None})
        self.assertEqual(self.seen["unlistenUnknown"], {"ok": True, "value": None})

    def test_emit_to_follows_the_target_table(self):
        # For each emit target, the subscription targets that received it.
        self.assertEqual(self.seen["targets"], {
            "Any": ["Any", "App", "AnyLabel", "Window", "Webview", "WebviewWindow"],
            "App": ["Any", "App"],
            "AnyLabel": ["Any", "AnyLabel", "Window", "Webview", "WebviewWindow"],
            "Window": ["Any", "AnyLabel", "Window"],
            "Webview": ["Any", "AnyLabel", "Webview"],
            "WebviewWindow": ["Any", "AnyLabel", "WebviewWindow"],
        })

    def test_the_name_rule(self):
        self.assertEqual(self.seen["names"], {"": "empty", "你好": "cjk"})
        self.assertEqual(self.seen["prefixed"], ["prefixed"], "a page may emit a name with the shell prefix")
        bad = self.seen["badNames"]
        self.assertEqual(bad["space"], rejected("invalid args `event` for command `listen`: " + NAME_RULE))
        self.assertEqual(bad["dot"], rejected("invalid args `event` for command `emit`: " + NAME_RULE))
        self.assertEqual(bad["missingTarget"],
                         rejected("invalid args `target` for command `listen`: command listen missing required key target"))
        self.assertTrue(bad["badTarget"]["value"].startswith(
            "invalid args `target` for command `emit_to`: unknown variant `Nowhere`"), bad["badTarget"])

    def test_two_subscriptions_get_increasing_ids_and_run_in_id_order(self):
        first, second = self.seen["twiceIds"]
        self.assertLess(first, second)
        self.assertEqual(self.seen["twice"], [["first", first], ["second", second]])

    def test_host_emit(self):
        self.assertEqual(self.seen["hostEmit"], {"ok": True, "value": None})
        self.assertEqual(self.seen["host"], [{"from": "host"}])
        self.assertEqual(self.seen["hostEmitBadName"],
                         rejected("only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b"))

    def test_a_close_request_is_prevented_only_by_the_windows_own_target(self):
        self.site.wait_report("keeper:ready")
        self.site.wait_report("leaver:ready")
        e2e.close_window("Probe leaver")
        deadline = time.monotonic() + 20
        while e2e.windows_named("Probe leaver") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(e2e.windows_named("Probe leaver"), [], "a listener with the target Any does not keep it")

        e2e.close_window("Probe keeper")
        keeper = self.site.wait_report("keeper:close-requested")
        self.assertEqual((keeper["event"], keeper["payload"]), ("weft://close-requested", None))
        time.sleep(1.0)
        self.assertTrue(e2e.windows_named("Probe keeper"), "the window's own listener keeps it open")


if __name__ == "__main__":
    unittest.main()
