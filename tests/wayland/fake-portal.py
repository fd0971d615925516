#!/usr/bin/python3
"""A stand-in RemoteDesktop portal that a test can steer. It answers every request at
once and grants the session; a portal of version 2 (xdg-desktop-portal 1.18 and later,
which Debian 12 does not have) hands out a new restore token at each Start. Every call
goes to DIR/calls.log as one JSON line with its arrival time. It also owns the back-end
name org.freedesktop.impl.portal.desktop.fake. Steered on /control
(io.github.quilmaro.FakePortal):
  Refuse(s method)  the next call of that method gets an error; a request, the person's
                    refusal (response 1)
  Fail(s method)    the next request of that method fails on the desktop's side (response 2)
  Silence(s method) the next call of that method gets the error of a call nobody answered
                    in time (NoReply), sooner than a real timeout
  Delay(u ms)       events and closes are answered that much later
  End()             every open session is closed, with its Closed signal
  DropBackEnd()     the back-end name is released and every session forgotten
  OwnBackEnd()      the back-end name is taken again
usage: fake-portal.py DIR [VERSION]"""
import json
import sys
import time

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.portal.RemoteDesktop">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  <property name="version" type="u" access="read"/>
  <property name="AvailableDeviceTypes" type="u" access="read"/>
</interface></node>"""
SESSION_XML = """<node><interface name="org.freedesktop.portal.Session">
  <method name="Close"/><signal name="Closed"><arg type="a{sv}"/></signal>
</interface></node>"""
CONTROL_XML = """<node><interface name="io.github.quilmaro.FakePortal">
  <method name="Refuse"><arg type="s" direction="in"/></method>
  <method name="Delay"><arg type="u" direction="in"/></method>
  <method name="Fail"><arg type="s" direction="in"/></method>
  <method name="Silence"><arg type="s" direction="in"/></method>
  <method name="End"/><method name="DropBackEnd"/><method name="OwnBackEnd"/>
</interface></node>"""
PATH = "/org/freedesktop/portal/desktop"
BACK_END = "org.freedesktop.impl.portal.desktop.fake"
log = open(sys.argv[1] + "/calls.log", "a", buffering=1)
version = int(sys.argv[2]) if len(sys.argv) > 2 else 1
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
state = {"starts": 0, "refuse": set(), "fail": set(), "silence": set(), "delay": 0}
sessions = {}  # path -> (sender, registration id)


def record(method, session, **what):
    log.write(json.dumps(dict(method=method, session=session, at=time.monotonic(), **what)) + "\n")


def answer(invocation, value, refused):
    def reply():
        if refused:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused")
        else:
            invocation.return_value(value)
        return False
    if state["delay"]:
        GLib.timeout_add(state["delay"], reply)
    else:
        reply()


def close_session(path, signal):
    sender, registration = sessions.pop(path)
    bus.unregister_object(registration)
    if signal:
        bus.emit_signal(sender, path, "org.freedesktop.portal.Session", "Closed",
                        GLib.Variant("(a{sv})", ({},)))


def session_method(connection, sender, path, interface, name, params, invocation):
    record("Close", path)
    refused = name in state["refuse"]
    state["refuse"].discard(name)
    if path in sessions:
        close_session(path, False)
    answer(invocation, None, refused)


def method(connection, sender, path, interface, name, params, invocation):
    args = params.unpack()
    refused = name in state["refuse"]
    state["refuse"].discard(name)
    if name.startswith("Notify"):
        known = args[0] in sessions
        record(name, args[0], args=list(args[2:]))
        answer(invocation, None, refused or not known)
        return
    if name in state["silence"]:
        state["silence"].discard(name)
        record("Silenced", None, call=name)
        invocation.return_dbus_error("org.freedesktop.DBus.Error.NoReply", "no reply in time")
        return
    failed = name in state["fail"]
    state["fail"].discard(name)
    options = args[-1]
    who = sender[1:].replace(".", "_")
    request = f"{PATH}/request/{who}/{options['handle_token']}"
    results = {}
    if name == "CreateSession":
        session = f"{PATH}/session/{who}/{options['session_handle_token']}"
        record(name, session)
        registration = bus.register_object(session, session_info, session_method, None, None)
        sessions[session] = (sender, registration)
        results["session_handle"] = GLib.Variant("s", session)
    elif name == "SelectDevices":
        record(name, args[0], options=options)
    elif name == "Start":
        record(name, args[0])
        state["starts"] += 1
        results["devices"] = GLib.Variant("u", 3)
        if version >= 2:
            results["restore_token"] = GLib.Variant("s", f"token-{state['starts']}")
    invocation.return_value(GLib.Variant("(o)", (request,)))
    GLib.idle_add(lambda: connection.emit_signal(
        sender, request, "org.freedesktop.portal.Request", "Response",
        GLib.Variant("(ua{sv})", (1 if refused else 2 if failed else 0, results))) and False)


def control(connection, sender, path, interface, name, params, invocation):
    args = params.unpack()
    if name == "Refuse":
        state["refuse"].add(args[0])
    elif name == "Fail":
        state["fail"].add(args[0])
    elif name == "Silence":
        state["silence"].add(args[0])
    elif name == "Delay":
        state["delay"] = args[0]
    elif name == "End":
        for session in list(sessions):
            close_session(session, True)
    elif name == "DropBackEnd":
        for session in list(sessions):
            close_session(session, False)
        Gio.bus_unown_name(state.pop("back_end"))
    elif name == "OwnBackEnd":
        state["back_end"] = Gio.bus_own_name_on_connection(bus, BACK_END, 0, None, None)
    invocation.return_value(None)


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", {"version": version, "AvailableDeviceTypes": 7}[name])


info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]
bus.register_object(PATH, info, method, get_property, None)
bus.register_object("/control", Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0],
                    control, None, None)
state["back_end"] = Gio.bus_own_name_on_connection(bus, BACK_END, 0, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", 0,
                               lambda *a: print("ready", flush=True), None)
GLib.MainLoop().run()
