#!/usr/bin/python3
"""A stand-in of the desktop portal's ScreenCast interface for the screen
capture tests, on a private session bus that the test starts.

It owns org.freedesktop.portal.Desktop and answers CreateSession,
SelectSources, Start and OpenPipeWireRemote the way the portal does: each
request method returns the path of a Request object derived from the caller's
unique name and its "handle_token", and answers later with that object's
"Response" signal. Replies are built by hand (a connection filter takes the
calls), so the stand-in can also send replies and signals of the wrong types.

The test picks the behaviour with org.stelvano.test.PortalControl.SetScenario
and reads back what the program asked with Calls (a JSON list). With a
PipeWire daemon (--pipewire-dir, the daemon's runtime folder) Start hands out
the node named "stelvano-pattern" and OpenPipeWireRemote a connection to that
daemon, and the stand-in then links the pattern to the program's new input
port with pw-link, as the desktop's session manager would.

Usage: screencast_portal_standin.py BUS-ADDRESS [--pipewire-dir DIR]
"""

import json
import os
import socket
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SCREENCAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
CONTROL = "org.stelvano.test.PortalControl"
CONTROL_PATH = "/org/stelvano/test"
FAILED = "org.freedesktop.DBus.Error.Failed"


def sender_part(unique_name):
    return unique_name.lstrip(":").replace(".", "_")


def unpack(variant):
    """A GLib.Variant as plain Python values for the call record."""
    value = variant.unpack() if variant is not None else None
    return value


class Portal:
    def __init__(self, conn, pipewire_dir):
        self.conn = conn
        self.pipewire_dir = pipewire_dir
        self.scenario = "good"
        self.calls = []
        self.env = dict(os.environ)
        if pipewire_dir:
            self.env["XDG_RUNTIME_DIR"] = pipewire_dir
            self.env["PIPEWIRE_RUNTIME_DIR"] = pipewire_dir

    # --- replies -------------------------------------------------------

    def reply(self, message, body, fds=None):
        reply = Gio.DBusMessage.new_method_reply(message)
        if body is not None:
            reply.set_body(body)
        if fds is not None:
            reply.set_unix_fd_list(fds)
        self.conn.send_message(reply, Gio.DBusSendMessageFlags.NONE)

    def error(self, message, text):
        reply = Gio.DBusMessage.new_method_error_literal(message, FAILED, text)
        self.conn.send_message(reply, Gio.DBusSendMessageFlags.NONE)

    def respond(self, destination, path, code, results, signature="(ua{sv})"):
        if signature == "(ua{sv})":
            parameters = GLib.Variant(signature, (code, results))
        else:
            parameters = GLib.Variant("(s)", ("not a response",))
        self.conn.emit_signal(destination, path, REQUEST, "Response", parameters)

    def request(self, message, method, token, code, results):
        """Returns the request path and answers it, in the order the
        scenario asks for."""
        sender = message.get_sender()
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        scenario = self.scenario
        silent = scenario == "silent_" + method
        signature = "(s)" if scenario == "malformed_response_" + method else "(ua{sv})"
        if scenario == "string_reply_" + method:
            self.reply(message, GLib.Variant("(s)", (path,)))
            return
        if scenario == "early_response" and not silent:
            self.respond(sender, path, code, results, signature)
            self.reply(message, GLib.Variant("(o)", (path,)))
            return
        self.reply(message, GLib.Variant("(o)", (path,)))
        if not silent:
            GLib.timeout_add(20, lambda: self.respond(sender, path, code, results, signature) and False)

    # --- the portal's methods ------------------------------------------

    def create_session(self, message, options):
        sender = message.get_sender()
        session = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender),
                                        options.get("session_handle_token", "none"))
        results = {"session_handle": GLib.Variant("s", session)}
        if self.scenario == "session_object_path":
            results = {"session_handle": GLib.Variant("o", session)}
        elif self.scenario == "no_session_handle":
            results = {}
        elif self.scenario == "session_handle_number":
            results = {"session_handle": GLib.Variant("u", 7)}
        code = {"cancel_CreateSession": 1, "fail_CreateSession": 2}.get(self.scenario, 0)
        self.request(message, "CreateSession", options.get("handle_token", ""), code, results)

    def select_sources(self, message, options):
        code = {"cancel_SelectSources": 1, "fail_SelectSources": 2}.get(self.scenario, 0)
        self.request(message, "SelectSources", options.get("handle_token", ""), code, {})

    def start(self, message, options):
        node = self.pattern_node() if self.pipewire_dir else 57
        stream = (node, {"size": GLib.Variant("(ii)", (320, 240))})
        results = {"streams": GLib.Variant("a(ua{sv})", [stream])}
        if self.scenario == "no_streams":
            results = {}
        elif self.scenario == "empty_streams":
            results = {"streams": GLib.Variant("a(ua{sv})", [])}
        elif self.scenario == "streams_string":
            results = {"streams": GLib.Variant("s", "57")}
        elif self.scenario == "streams_wrong_element":
            results = {"streams": GLib.Variant("a(us)", [(57, "monitor")])}
        elif self.scenario == "two_streams":
            results = {"streams": GLib.Variant("a(ua{sv})", [stream, (99, {})])}
        code = {"cancel_Start": 1, "fail_Start": 2}.get(self.scenario, 0)
        self.request(message, "Start", options.get("handle_token", ""), code, results)

    def open_pipewire_remote(self, message):
        if self.scenario == "remote_error":
            self.error(message, "PipeWire is not running")
            return
        fds = Gio.UnixFDList.new()
        if self.pipewire_dir and self.scenario != "dead_remote":
            remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            remote.connect(os.path.join(self.pipewire_dir, "pipewire-0"))
            fds.append(remote.fileno())
            remote.close()
            threading.Thread(target=self.link_pattern, daemon=True).start()
        else:
            ours, theirs = socket.socketpair()
            fds.append(theirs.fileno())
            theirs.close()
            if self.scenario == "dead_remote":
                ours.close()
            else:
                self.keep = ours
        if self.scenario == "no_fd_list":
            self.reply(message, GLib.Variant("(h)", (0,)))
        elif self.scenario == "fd_index_out_of_range":
            self.reply(message, GLib.Variant("(h)", (1,)), fds)
        elif self.scenario == "fd_index_negative":
            self.reply(message, GLib.Variant("(h)", (-1,)), fds)
        elif self.scenario == "fd_reply_number":
            self.reply(message, GLib.Variant("(u)", (0,)), fds)
        else:
            self.reply(message, GLib.Variant("(h)", (0,)), fds)

    # --- PipeWire --------------------------------------------------------

    def pattern_node(self):
        dump = subprocess.run(["pw-dump"], env=self.env, capture_output=True, text=True, timeout=10).stdout
        for item in json.loads(dump or "[]"):
            props = (item.get("info") or {}).get("props") or {}
            if item.get("type", "").endswith(":Node") and props.get("node.name") == "stelvano-pattern":
                return item["id"]
        return 0

    def link_pattern(self):
        """Links the pattern's output port to the first input port that
        appears, within ten seconds."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            inputs = subprocess.run(["pw-link", "-i"], env=self.env, capture_output=True, text=True,
                                    timeout=5).stdout.split()
            if inputs:
                subprocess.run(["pw-link", "stelvano-pattern:out_0", inputs[0]], env=self.env,
                               capture_output=True, timeout=5)
                return
            time.sleep(0.05)

    # --- dispatch --------------------------------------------------------

    def dispatch(self, message):
        interface = message.get_interface()
        member = message.get_member()
        body = message.get_body()
        args = unpack(body) if body is not None else ()
        self.calls.append({"interface": interface, "member": member, "path": message.get_path(),
                           "signature": body.get_type_string() if body is not None else "",
                           "args": json.loads(json.dumps(args, default=str))})
        try:
            if interface == CONTROL and member == "SetScenario":
                self.scenario = args[0]
                self.calls = []
                self.reply(message, None)
            elif interface == CONTROL and member == "Calls":
                calls = [c for c in self.calls if c["interface"] != CONTROL]
                self.reply(message, GLib.Variant("(s)", (json.dumps(calls),)))
            elif interface == SCREENCAST and member == "CreateSession":
                self.create_session(message, args[0])
            elif interface == SCREENCAST and member == "SelectSources":
                self.select_sources(message, args[1])
            elif interface == SCREENCAST and member == "Start":
                self.start(message, args[2])
            elif interface == SCREENCAST and member == "OpenPipeWireRemote":
                self.open_pipewire_remote(message)
            elif interface in (SESSION, REQUEST) and member == "Close":
                self.reply(message, None)
            else:
                self.error(message, "no such method")
        except Exception as exception:  # a fault of the stand-in shows in the test's output
            print("stand-in portal:", repr(exception), file=sys.stderr, flush=True)
            self.error(message, "stand-in failure")
        return False


def main():
    address = sys.argv[1]
    pipewire_dir = None
    if len(sys.argv) > 3 and sys.argv[2] == "--pipewire-dir":
        pipewire_dir = sys.argv[3]
    conn = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    portal = Portal(conn, pipewire_dir)
    unique = conn.get_unique_name()

    def take_calls(connection, message, incoming):
        if (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
                and message.get_destination() in (PORTAL_NAME, unique)):
            GLib.idle_add(portal.dispatch, message)
            return None
        return message

    conn.add_filter(take_calls)
    conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                   GLib.Variant("(su)", (PORTAL_NAME, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
