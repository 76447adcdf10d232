#!/usr/bin/python3
"""Stands in for plasmashell on a private session bus.

Owns NAME (default org.kde.plasmashell) and serves
org.kde.PlasmaShell.evaluateScript on /PlasmaShell: each script runs in
node (plasma_script_host.js) against the screens and desktops kept in the
JSON file STATE, which the test writes and reads. A script that throws comes
back as a D-Bus error, as in Plasma. With "hang": true in STATE the call is
never answered. Each script received is appended to STATE.scripts.

Prints "ready <pid> <bus address>" once the name is owned.
"""

import json
import os
import subprocess
import sys

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plasma_script_host.js")


class PlasmaShell(dbus.service.Object):
    def __init__(self, bus, state_path):
        super().__init__(bus, "/PlasmaShell")
        self.state_path = state_path

    @dbus.service.method("org.kde.PlasmaShell", in_signature="s", out_signature="s",
                         async_callbacks=("reply", "fail"))
    def evaluateScript(self, script, reply, fail):
        with open(self.state_path + ".scripts", "a", encoding="utf-8") as log:
            log.write(script + "\n\0\n")
        with open(self.state_path, encoding="utf-8") as state:
            if json.load(state).get("hang"):
                return
        run = subprocess.run(["/usr/bin/node", HOST, self.state_path], input=script.encode(),
                             capture_output=True, timeout=30, check=False)
        if run.returncode == 0:
            reply(run.stdout.decode())
        else:
            fail(dbus.exceptions.DBusException(run.stderr.decode() or "script failed",
                                               name="org.kde.plasmashell.Error"))


def main():
    state_path = sys.argv[1]
    name = sys.argv[2] if len(sys.argv) > 2 else "org.kde.plasmashell"
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = (dbus.service.BusName(name, bus), PlasmaShell(bus, state_path))
    print("ready", os.getpid(), os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
