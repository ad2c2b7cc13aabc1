"""The script interface in the real engine: the global with its twelve core and nine service
namespaces in local and remote pages and their child frames, every namespace member's command
and arguments, channels, the created and error events of window objects, the drag regions and
the page's alert and confirm."""

import os
import sys
import unittest

import e2e_support as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "bridge"))
import course_site  # noqa: E402

SCENARIO = os.path.join(HERE, "..", "fixtures", "script_interface", "scenario.js")
CORE = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview", "webviewWindow", "window"]
SERVICES = ["autostart", "dialog", "fs", "http", "opener", "os", "process", "store", "updater"]
SERVICE_MEMBERS = {
    "autostart": ["disable", "enable", "isEnabled"],
    "dialog": ["ask", "confirm", "message", "open", "save"],
    "fs": ["BaseDirectory", "FileHandle", "SeekMode", "copyFile", "create", "exists", "lstat", "mkdir", "open",
           "readDir", "readFile", "readTextFile", "readTextFileLines", "remove", "rename", "size", "stat",
           "truncate", "watch", "watchImmediate", "writeFile", "writeTextFile"],
    "http": ["fetch"],
    "opener": ["openPath", "openUrl", "revealItemInDir"],
    "os": ["arch", "eol", "exeExtension", "family", "hostname", "locale", "platform", "type", "version"],
    "process": ["exit", "relaunch"],
    "store": ["LazyStore", "Store", "getStore", "load"],
    "updater": ["Update", "check"],
}
CH = "__CHANNEL__"


def w(command, **args):
    return ["plugin:window|" + command, dict(label="main", **args)]


def v(command, **args):
    return ["plugin:webview|" + command, dict(label="main", **args)]


def menu(command, **args):
    return ["plugin:menu|" + command, args]


def fs(command, **args):
    return ["plugin:fs|" + command, args]


def bytes_of(*values):
    return {"bytes": list(values)}


SWITCHES = ["set_resizable", "set_maximizable", "set_minimizable", "set_closable", "set_decorations", "set_shadow",
            "set_always_on_top", "set_always_on_bottom", "set_content_protected", "set_fullscreen",
            "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_ignore_cursor_events",
            "set_visible_on_all_workspaces", "set_enabled"]
PLAIN = ["is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
         "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
         "scale_factor", "title", "theme", "current_monitor", "primary_monitor", "available_monitors", "show", "hide",
         "minimize", "unminimize", "maximize", "unmaximize", "toggle_maximize", "set_focus", "center", "close",
         "destroy", "start_dragging"]
ITEM = {"rid": 7, "kind": "MenuItem"}
STORE = {"rid": 13}

# Member -> the commands it sends, each with its argument object as the host reads it.
MEMBERS = {
    "core.invoke": [["greet", {"name": "x"}]],
    "core.Resource.close": [["plugin:resources|close", {"rid": 5}]],
    "core.addPluginListener": [["plugin:svc|registerListener", {"event": "ev", "handler": CH}],
                               ["plugin:svc|remove_listener", {"event": "ev", "channelId": "id"}]],
    "event.listen": [["plugin:event|listen", {"event": "e1", "target": {"kind": "Any"}, "handler": "id"}],
                     ["plugin:event|unlisten", {"event": "e1", "eventId": 3}]],
    "event.listenTo": [["plugin:event|listen", {"event": "e1", "target": {"kind": "AnyLabel", "label": "remoteWebview"},
                                                "handler": "id"}]],
    "event.once": [["plugin:event|listen", {"event": "e2", "target": {"kind": "Window", "label": "main"}, "handler": "id"}]],
    "event.emit": [["plugin:event|emit", {"event": "e3", "payload": {"a": 1}}]],
    "event.emitTo": [["plugin:event|emit_to", {"target": {"kind": "AnyLabel", "label": "main"}, "event": "e4", "payload": 5}]],
    "event.unlisten": [["plugin:event|unlisten", {"event": "e5", "eventId": 9}]],
    "window.listen": [["plugin:event|listen", {"event": "e6", "target": {"kind": "Window", "label": "main"}, "handler": "id"}]],
    "window.create": [["plugin:window|create", {"options": {"width": 10, "label": "w2", "parent": "main"}}]],
    "webviewWindow.create": [["plugin:webview|create_webview_window", {"options": {"url": "index.html", "label": "w3"}}]],
    "webview.create": [["plugin:webview|create_webview", {"windowLabel": "main", "label": "v2", "options": {
        "url": "index.html", "x": 1, "y": 2, "width": 3, "height": 4, "label": "v2"}}]],
    "webviewWindow.listen": [["plugin:event|listen", {"event": "e7", "target": {"kind": "WebviewWindow", "label": "main"},
                                                      "handler": "id"}]],
    "webview.listen": [["plugin:event|listen", {"event": "e8", "target": {"kind": "Webview", "label": "main"}, "handler": "id"}]],
    "window.getAllWindows": [["plugin:window|get_all_windows", {}]],
    "window.innerSize": [w("inner_size")],
    "window.monitorFromPoint": [w("monitor_from_point", x=3, y=4)],
    "window.setSize": [w("set_size", value={"Logical": {"width": 5, "height": 6}})],
    "window.setMinSizeNull": [w("set_min_size", value=None)],
    "window.setMaxSize": [w("set_max_size", value={"Physical": {"width": 7, "height": 8}})],
    "window.setPosition": [w("set_position", value={"Physical": {"x": 1, "y": 2}})],
    "window.setCursorPosition": [w("set_cursor_position", value={"Logical": {"x": 3, "y": 4}})],
    "window.setSizeConstraints": [w("set_size_constraints", value={
        "minWidth": {"Logical": 100}, "minHeight": None, "maxWidth": None, "maxHeight": {"Physical": 500}})],
    "window.setIcon": [w("set_icon", value=11)],
    "window.setOverlayIconNull": [w("set_overlay_icon", value=None)],
    "window.setBadgeCount": [w("set_badge_count", value=3)],
    "window.setProgressBar": [w("set_progress_bar", value={"status": "normal", "progress": 50})],
    "window.setThemeNull": [w("set_theme", value=None)],
    "window.setEffects": [w("set_effects", value={"effects": ["mica"]})],
    "window.setBackgroundColor": [w("set_background_color", value="#fff")],
    "window.requestUserAttention": [w("request_user_attention", value={"type": "Critical"})],
    "window.requestUserAttentionNull": [w("request_user_attention", value=None)],
    "window.startResizeDragging": [w("start_resize_dragging", value="East")],
    "window.setCursorIcon": [w("set_cursor_icon", value="hand")],
    "window.setTitleBarStyle": [w("set_title_bar_style", value="overlay")],
    "window.setTitle": [w("set_title", value="T")],
    "window.switches": [w(name, value=True) for name in SWITCHES],
    "window.plain": [w(name) for name in PLAIN],
    "webview.plain": [v(name) for name in ["set_webview_focus", "webview_show", "webview_hide", "webview_close",
                                           "clear_all_browsing_data", "print"]],
    "webview.values": [v("set_webview_size", value={"Logical": {"width": 1, "height": 2}}),
                       v("set_webview_position", value={"Logical": {"x": 3, "y": 4}}),
                       v("set_webview_zoom", value=1.5),
                       v("set_webview_background_color", value=[1, 2, 3]),
                       v("reparent", window="other")],
    "webview.getAllWebviews": [["plugin:webview|get_all_webviews", {}]],
    "menu.Menu.new": [menu("new", kind="Menu", handler=CH, options={"id": "m", "items": [
        {"id": "quit", "text": "Quit", "handler": CH}, [7, "MenuItem"]]})],
    "menu.MenuItem.new": [menu("new", kind="MenuItem", handler=CH, options={
        "id": "i", "text": "I", "enabled": True, "accelerator": "Ctrl+Q"})],
    "menu.Predefined.new": [menu("new", kind="Predefined", handler=CH, options={"item": "Separator"})],
    "menu.Check.new": [menu("new", kind="Check", handler=CH, options={"text": "C", "checked": True})],
    "menu.Icon.new": [menu("new", kind="Icon", handler=CH, options={"text": "Ic", "icon": "Add"})],
    "menu.Menu.default": [menu("create_default")],
    "menu.container": [
        menu("append", rid=7, kind="Menu", items=[[7, "MenuItem"]]),
        menu("prepend", rid=7, kind="Menu", items=[[7, "MenuItem"]]),
        menu("insert", rid=7, kind="Menu", items=[[7, "MenuItem"]], position=1),
        menu("remove", rid=7, kind="Menu", item=[7, "MenuItem"]),
        menu("remove_at", rid=7, kind="Menu", position=0),
        menu("items", rid=7, kind="Menu"),
        menu("get", rid=7, kind="Submenu", id="a"),
        menu("popup", rid=7, kind="Menu", window="main", at={"Logical": {"x": 1, "y": 2}}),
        menu("set_as_app_menu", rid=7),
        menu("set_as_window_menu", rid=7, window=None),
        menu("set_as_windows_menu_for_nsapp", rid=7),
        menu("set_as_help_menu_for_nsapp", rid=7)],
    "menu.items": [
        menu("text", **ITEM), menu("set_text", text="x", **ITEM), menu("is_enabled", **ITEM),
        menu("set_enabled", enabled=False, **ITEM), menu("set_accelerator", accelerator=None, **ITEM),
        menu("is_checked", rid=7), menu("set_checked", rid=7, checked=True), menu("set_icon", rid=7, icon=None)],
    "tray.new": [["plugin:tray|new", {"options": {"id": "t", "tooltip": "Tapwren", "menuOnLeftClick": True,
                                                  "showMenuOnLeftClick": True, "menu": [7, "Menu"], "icon": 11},
                                      "handler": CH}]],
    "tray.byId": [["plugin:tray|get_by_id", {"id": "t"}], ["plugin:tray|remove_by_id", {"id": "t"}]],
    "tray.setters": [["plugin:tray|" + c, dict(rid=8, **a)] for c, a in [
        ("set_icon", {"icon": None}), ("set_menu", {"menu": None}), ("set_tooltip", {"tooltip": "x"}),
        ("set_title", {"title": None}), ("set_visible", {"visible": False}), ("set_temp_dir_path", {"path": "/tmp"}),
        ("set_icon_as_template", {"asTemplate": True}), ("set_show_menu_on_left_click", {"onLeft": False})]]
        + [["plugin:resources|close", {"rid": 8}]],
    "image": [["plugin:image|new", {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}],
              ["plugin:image|from_bytes", {"bytes": [9]}], ["plugin:image|from_path", {"path": "/p.png"}],
              ["plugin:image|rgba", {"rid": 11}], ["plugin:image|size", {"rid": 11}]],
    "app": [["plugin:app|" + c, {}] for c in ["name", "version", "identifier", "weft_version", "default_window_icon",
                                             "app_show", "app_hide", "fetch_data_store_identifiers"]]
           + [["plugin:app|set_app_theme", {"theme": "dark"}], ["plugin:app|set_dock_visibility", {"visible": False}],
              ["plugin:app|remove_data_store", {"uuid": "u"}]],
    "path": [["plugin:path|resolve_directory", {"directory": 14}], ["plugin:path|resolve_directory", {"directory": 22}],
             ["plugin:path|resolve_directory", {"directory": 11, "path": "r"}],
             ["plugin:path|resolve", {"paths": ["a", "b"]}], ["plugin:path|normalize", {"path": "a/.."}],
             ["plugin:path|join", {"paths": ["a", "b"]}], ["plugin:path|dirname", {"path": "/a/b"}],
             ["plugin:path|extname", {"path": "a.gz"}], ["plugin:path|basename", {"path": "a.txt", "ext": ".txt"}],
             ["plugin:path|is_absolute", {"path": "/a"}]],
    "autostart": [["plugin:autostart|enable", {}], ["plugin:autostart|disable", {}], ["plugin:autostart|is_enabled", {}]],
    "dialog": [["plugin:dialog|message", {"message": "m", "title": "t", "kind": "warning", "okButtonLabel": "Fine"}],
               ["plugin:dialog|ask", {"message": "a", "title": "Title"}],
               ["plugin:dialog|confirm", {"message": "c", "cancelButtonLabel": "No way"}],
               ["plugin:dialog|open", {"options": {"multiple": True, "directory": False}}],
               ["plugin:dialog|save", {"options": {"defaultPath": "/tmp/x"}}]],
    "fs.paths": [fs("create", path="/a", options={"baseDir": 14}), fs("open", path="/a", options={"read": True}),
                 fs("copy_file", fromPath="/a", toPath="/b"), fs("mkdir", path="/d", options={"recursive": True}),
                 fs("read_dir", path="/d"), fs("read_file", path="/a"), fs("read_text_file", path="/a"),
                 fs("remove", path="/a", options={"recursive": False}), fs("rename", oldPath="/a", newPath="/b"),
                 fs("stat", path="/a"), fs("lstat", path="/a"), fs("truncate", path="/a", len=3),
                 fs("exists", path="/a"), fs("size", path="/a")],
    "fs.lines": [fs("read_text_file_lines", path="/a"), fs("read_text_file_lines_next", rid=21)],
    "fs.handle": [fs("read", rid=22, len=4), fs("seek", rid=22, offset=2, whence=2), fs("fstat", rid=22),
                  fs("ftruncate", rid=22, len=1), fs("write", rid=22, data=[7, 8])],
    "fs.write": [["plugin:fs|write_file", bytes_of(1, 2), {"path": "%2Fa%20b", "options": "{\"append\":true}"}],
                 ["plugin:fs|write_text_file", bytes_of(104, 105), {"path": "%2Ft", "options": "{}"}]],
    "fs.watch": [fs("watch", paths=["/a"], options={"recursive": True, "delayMs": 2000}, onEvent=CH),
                 fs("unwatch", rid=23)],
    "http.fetch": [["plugin:http|fetch", {"clientConfig": {"method": "POST", "url": "https://x.test/",
                                                           "headers": [["content-type", "text/plain;charset=UTF-8"], ["x-a", "1"]],
                                                           "data": [98]}}],
                   ["plugin:http|fetch_send", {"rid": 31}], ["plugin:http|fetch_read_body", {"rid": 32}]],
    "opener": [["plugin:opener|open_url", {"url": "https://x.test/"}], ["plugin:opener|open_path", {"path": "/a", "with": "gedit"}],
               ["plugin:opener|reveal_item_in_dir", {"path": "/a"}]],
    "os": [["plugin:os|hostname", {}], ["plugin:os|locale", {}]],
    "process": [["plugin:process|exit", {"code": 0}], ["plugin:process|exit", {"code": 3}], ["plugin:process|restart", {}]],
    "store": [["plugin:store|load", {"path": "s.json", "autoSave": False}], ["plugin:store|get_store", {"path": "s.json"}],
              ["plugin:store|load", {"path": "l.json"}], ["plugin:store|get", {"rid": 13, "key": "k"}],
              ["plugin:store|set", {"rid": 13, "key": "k", "value": {"v": 1}}]]
             + [["plugin:store|" + c, STORE] for c in ["clear", "reset", "keys", "values", "entries", "length", "reload", "save"]]
             + [["plugin:store|has", {"rid": 13, "key": "k"}], ["plugin:store|delete", {"rid": 13, "key": "k"}],
                ["plugin:event|listen", {"event": "store://change", "target": {"kind": "Any"}, "handler": "id"}]],
    "updater": [["plugin:updater|check", {"timeout": 5}], ["plugin:updater|install", {"rid": 41}],
                ["plugin:updater|download", {"onEvent": CH, "rid": 41}]],
}


class ScriptInterfaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = course_site.CourseSite(pages={"/child": "<!DOCTYPE html><html><body>child</body></html>"})
        cls.data_home = __import__("tempfile").mkdtemp(prefix="keyloft-data-")
        windows = [
            course_site.window("main", "probe.html"),
            course_site.window("remoteWebview", cls.site.origin + "/"),
            course_site.window("plain", cls.site.plain_origin + "/"),
        ]
        saved = os.environ.get("XDG_DATA_HOME")
        os.environ["XDG_DATA_HOME"] = cls.data_home
        try:
            cls.probe = course_site.start_probe(e2e.binary("bridge-probe"), cls.site, windows, SCENARIO)
        finally:
            if saved is None:
                os.environ.pop("XDG_DATA_HOME", None)
            else:
                os.environ["XDG_DATA_HOME"] = saved
        cls.reports = {}
        for name in ["main:shape", "main:child", "remoteWebview:shape", "remoteWebview:child", "main:members",
                     "main:channels", "main:creation", "main:close", "main:host", "remoteWebview:host", "plain:drag"]:
            cls.reports[name] = cls.site.wait_report(name, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.site.close()

    def test_every_page_and_child_frame_holds_the_whole_global(self):
        for name in ["main:shape", "main:child", "remoteWebview:shape", "remoteWebview:child"]:
            with self.subTest(page=name):
                shape = self.reports[name]
                self.assertTrue(shape["global"])
                self.assertEqual(shape["enumerable"], sorted(CORE))
                self.assertEqual(shape["all"], sorted(CORE + SERVICES))
                self.assertEqual(shape["pathValues"], {"sep": "/", "delimiter": ":"})
                self.assertEqual(shape["facts"], {"platform": "linux", "eol": "\n", "type": "linux"})
                for service in SERVICES:
                    self.assertEqual(shape["services"][service], {
                        "writable": False, "enumerable": False, "configurable": False, "kept": True,
                        "strictError": "TypeError", "members": SERVICE_MEMBERS[service]}, service)

    def test_each_member_sends_its_command_with_its_arguments(self):
        table = self.reports["main:members"]
        self.assertEqual(sorted(table), sorted(MEMBERS))
        for member, expected in MEMBERS.items():
            with self.subTest(member=member):
                got = table[member]
                self.assertIsInstance(got, list, got)
                # Callback ids are random: compare them by kind.
                for call in got:
                    for key in ("handler", "channelId"):
                        if isinstance(call[1].get(key), int):
                            call[1][key] = "id"
                self.assertEqual(got, expected)

    def test_channels_deliver_in_index_order_and_end_after_the_last_message(self):
        order = self.reports["main:channels"]["order"]
        self.assertEqual(order, {"got": ["a", "b", "c"], "keptAfterEnd": True, "keptAfterFirst": True,
                                 "removedAtLast": True})
        host = self.reports["main:channels"]["host"]
        self.assertEqual(host, {"got": [1, {"two": 2}, 8998], "removed": True})

    def test_window_objects_raise_created_and_error_from_the_answer(self):
        seen = self.reports["main:creation"]
        self.assertIn(["good", "weft://created", None], seen)
        self.assertIn(["plainWindow", "weft://created", None], seen)
        self.assertIn(["bad", "weft://error", "refused plugin:webview|create_webview_window"], seen)
        real = [entry for entry in seen if entry[0] == "real"]
        self.assertEqual(len(real), 1, seen)
        self.assertEqual(real[0][1], "weft://error")
        self.assertEqual(len(seen), 4, seen)

    def test_close_requests_destroy_the_window_unless_prevented(self):
        self.assertEqual(self.reports["main:close"], {
            "allowed": ["plugin:event|listen", "plugin:window|destroy"],
            "prevented": ["plugin:event|listen"]})

    def test_members_reach_the_host(self):
        a = self.reports["main:host"]
        self.assertEqual(a["join"], {"ok": True, "value": "a/c"})
        self.assertEqual(a["name"], {"ok": True, "value": "Keyloft"})
        self.assertEqual(a["weftVersion"], {"ok": True, "value": "0.1.0"})
        self.assertEqual(a["storeGet"], {"ok": True, "value": "v"})
        self.assertEqual(a["storeMissing"], {"ok": True})
        self.assertEqual(a["storeLength"], {"ok": True, "value": 1})
        self.assertEqual(a["getStore"], {"ok": True, "value": True})
        self.assertTrue(a["hostname"]["ok"], a["hostname"])
        self.assertEqual(a["updater"], {"ok": False, "value": "plugin updater not found"})
        self.assertEqual(a["http"], {"ok": False, "value": "Command plugin:http|fetch not allowed by ACL"})
        self.assertEqual(a["events"], [{"n": 1}], "an unlistened handler gets nothing more")
        self.assertEqual(a["changes"], ["v"])
        self.assertEqual(a["iconSize"], {"ok": True, "value": {"width": 128, "height": 128}})
        self.assertEqual(a["imageRgba"], {"ok": True, "value": [1, 2, 3, 4, 5, 6, 7, 8]})
        self.assertEqual(a["imageSize"], {"ok": True, "value": {"width": 2, "height": 1}})
        self.assertEqual(a["imageClose"], {"ok": True, "value": None})
        self.assertFalse(a["imageClosedAgain"]["ok"])
        self.assertRegex(a["imageClosedAgain"]["value"], r"^The resource id \d+ is invalid\.$")
        self.assertEqual(a["menuItems"], {"ok": True, "value": [["MenuItem", "first", "First"], ["Predefined"]]})
        self.assertEqual(a["checked"], {"ok": True, "value": [True, False]})
        remote = self.reports["remoteWebview:host"]
        self.assertEqual(remote, {"join": {"ok": True, "value": "x/y"}, "sep": "/", "delimiter": ":"})

    def test_drag_regions(self):
        drag = self.reports["plain:drag"]
        acted = lambda command: {"prevented": True, "reachedLater": False, "sent": [command]}  # noqa: E731
        ignored = {"prevented": False, "reachedLater": True, "sent": []}
        self.assertEqual(drag["single"], acted("plugin:window|start_dragging"))
        self.assertEqual(drag["double"], acted("plugin:window|internal_toggle_maximize"))
        self.assertEqual(drag["emptyValue"], acted("plugin:window|start_dragging"))
        for case in ("triple", "right", "child", "falseValue"):
            self.assertEqual(drag[case], ignored, case)

    def test_alert_returns_at_once_and_confirm_returns_a_promise(self):
        dialogs = self.reports["plain:drag"]["dialogs"]
        self.assertEqual(dialogs, {
            "alertReturned": "undefined", "confirmIsPromise": True,
            "confirmSettled": {"ok": False, "value": "Command plugin:dialog|confirm not allowed by ACL"},
            "unhandled": ["Command plugin:dialog|message not allowed by ACL"]})


if __name__ == "__main__":
    unittest.main()
