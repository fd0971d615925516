#!/usr/bin/python3
"""A stand-in for a RemoteDesktop portal of version 2 (xdg-desktop-portal 1.18 and later,
which Debian 12 does not have): it answers every request at once, grants the session,
and hands out a new restore token at each Start. Each SelectDevices' options go to
the log file as one JSON line. usage: fake-portal-v2.py LOG"""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.portal.RemoteDesktop">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/>
  <property name="AvailableDeviceTypes" type="u" access="read"/>
</interface></node>"""
PATH = "/org/freedesktop/portal/desktop"
log = open(sys.argv[1], "a", buffering=1)
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
starts = 0


def method(connection, sender, path, interface, name, params, invocation):
    global starts
    options = params.unpack()[-1]
    who = sender[1:].replace(".", "_")
    request = f"{PATH}/request/{who}/{options['handle_token']}"
    results = {}
    if name == "CreateSession":
        session = f"{PATH}/session/{who}/{options['session_handle_token']}"
        results["session_handle"] = GLib.Variant("s", session)
    elif name == "SelectDevices":
        log.write(json.dumps(options) + "\n")
    elif name == "Start":
        starts += 1
        results["devices"] = GLib.Variant("u", 3)
        results["restore_token"] = GLib.Variant("s", f"token-{starts}")
    invocation.return_value(GLib.Variant("(o)", (request,)))
    GLib.idle_add(lambda: connection.emit_signal(
        sender, request, "org.freedesktop.portal.Request", "Response",
        GLib.Variant("(ua{sv})", (0, results))) and False)


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", {"version": 2, "AvailableDeviceTypes": 7}[name])


info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
bus.register_object(PATH, info, method, get_property, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", 0,
                               lambda *a: print("ready", flush=True), None)
GLib.MainLoop().run()
