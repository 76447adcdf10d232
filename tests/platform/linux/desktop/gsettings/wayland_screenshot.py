#!/usr/bin/python3
"""Screenshot of a Wayland gnome-shell through org.gnome.Shell.Screenshot.
gnome-shell lets only callers owning one of a few bus names take one: GNOME
43 and 48 accept org.gnome.Screenshot, GNOME 50 no longer does but still
accepts org.gnome.SettingsDaemon.MediaKeys, so this owns both first.
Usage: wayland_screenshot.py OUT.png"""
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
for name in ("org.gnome.Screenshot", "org.gnome.SettingsDaemon.MediaKeys"):
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)),
                          GLib.VariantType("(u)"), 0, -1, None).unpack()[0]
    if owned not in (1, 4):
        sys.exit("could not own " + name)
ok, _ = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                      "org.gnome.Shell.Screenshot", "Screenshot",
                      GLib.Variant("(bbs)", (False, False, sys.argv[1])),
                      GLib.VariantType("(bs)"), 0, 20000, None).unpack()
sys.exit(0 if ok else 1)
