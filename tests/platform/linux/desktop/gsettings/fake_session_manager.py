#!/usr/bin/python3
"""A stand-in for org.gnome.SessionManager on the session bus: csd-background
(Cinnamon) draws only once the session manager says the session runs. Answers
IsSessionRunning with true and emits SessionRunning every two seconds."""
from gi.repository import Gio, GLib

XML = """<node><interface name="org.gnome.SessionManager">
  <method name="IsSessionRunning"><arg type="b" direction="out"/></method>
  <signal name="SessionRunning"/>
</interface></node>"""
INFO = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]


def call(conn, sender, path, iface, method, params, invocation):
    if method == "IsSessionRunning":
        invocation.return_value(GLib.Variant("(b)", (True,)))
    else:
        invocation.return_dbus_error("org.gnome.SessionManager.Error", "not implemented")


def acquired(conn, name):
    conn.register_object("/org/gnome/SessionManager", INFO, call, None, None)

    def emit():
        conn.emit_signal(None, "/org/gnome/SessionManager", "org.gnome.SessionManager",
                         "SessionRunning", None)
        return True
    GLib.timeout_add(2000, emit)
    print("owned", name, flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.SessionManager", 0, None, acquired, None)
GLib.MainLoop().run()
