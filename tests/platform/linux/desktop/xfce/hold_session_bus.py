#!/usr/bin/python3
"""Keeps a dbus-run-session bus open: prints "ready <pid> <bus address>",
then waits for SIGTERM. Services on the bus (xfconfd) start on demand."""

import os
import signal

print("ready", os.getpid(), os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
while True:
    signal.pause()
