"""Runs a systemd user manager on a machine that was not booted with systemd
(a container, a bare root): in a private mount namespace of its own, where
the system looks booted with systemd to it and to what it starts.

    python3 booted_namespace.py COMMAND...

As root only. The namespace gets what a booted system would have: the
unified cgroup hierarchy at /sys/fs/cgroup and a fresh /run holding
/run/systemd/system. COMMAND runs in a cgroup made for it under this
process's own (as a login's delegated cgroup would be), which it may
divide as it likes. SIGTERM and SIGINT are passed on to COMMAND; once it
ends, whatever it left in its cgroup is killed and the cgroup removed, so
the machine's cgroup tree is as it was. The host's mounts are never
touched: every mount is in the private namespace.

Exits with COMMAND's status, or with SETUP_REFUSED (saying why on stderr)
when the namespace, its mounts or the cgroup cannot be made here.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

SETUP_REFUSED = 3
CLONE_NEWNS = 0x00020000
CGROUP = "/sys/fs/cgroup"
PREFIX = "mureval-user-manager."
# A cgroup of this kind that is empty and older than this was left by a
# run that was killed before it could remove its own.
STALE_SECONDS = 60


def refuse(why):
    print("booted_namespace: %s" % why, file=sys.stderr, flush=True)
    sys.exit(SETUP_REFUSED)


def mount(*args):
    done = subprocess.run(["mount", *args], stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        refuse("mount %s: %s" % (" ".join(args), done.stderr.decode(errors="replace").strip()))


def own_cgroup():
    """This process's cgroup in the unified hierarchy, as a folder under CGROUP."""
    with open("/proc/self/cgroup") as f:
        for line in f:
            if line.startswith("0::"):
                return os.path.join(CGROUP, line[3:].strip().lstrip("/"))
    refuse("this process is in no cgroup of the unified hierarchy")


def populated(group):
    with open(os.path.join(group, "cgroup.events")) as f:
        return "populated 1" in f.read().split("\n")


def remove(group):
    """Removes `group` and the cgroups under it, deepest first."""
    for top, folders, _ in os.walk(group, topdown=False):
        for name in folders:
            os.rmdir(os.path.join(top, name))
    os.rmdir(group)


def kill_all(group, timeout=10):
    """Kills every process left in `group` and under it and waits until they are gone."""
    try:
        with open(os.path.join(group, "cgroup.kill"), "w") as f:
            f.write("1")
    except OSError:  # before Linux 5.14: one by one
        for top, _, _ in os.walk(group):
            with open(os.path.join(top, "cgroup.procs")) as f:
                for pid in f.read().split():
                    try:
                        os.kill(int(pid), signal.SIGKILL)
                    except ProcessLookupError:
                        pass
    end = time.monotonic() + timeout
    while populated(group) and time.monotonic() < end:
        time.sleep(0.05)


def sweep(parent):
    """Removes the empty cgroups that killed runs left in `parent`."""
    for name in os.listdir(parent):
        group = os.path.join(parent, name)
        if not name.startswith(PREFIX) or not os.path.isdir(group):
            continue
        try:
            if not populated(group) and time.time() - os.stat(group).st_mtime > STALE_SECONDS:
                remove(group)
        except OSError:
            pass  # in use again, or removed by another run


def run(command):
    mount("-t", "cgroup2", "cgroup2", CGROUP)
    mount("-t", "tmpfs", "-o", "mode=755", "tmpfs", "/run")
    os.makedirs("/run/systemd/system")
    os.mkdir("/run/lock", 0o1777)
    os.chmod("/run/lock", 0o1777)
    parent = own_cgroup()
    sweep(parent)
    group = os.path.join(parent, "%s%d.%s" % (PREFIX, os.getpid(), os.urandom(4).hex()))
    try:
        os.mkdir(group)
    except OSError as error:
        refuse("cannot make a cgroup for the manager: %s" % error)

    def enter_group():
        with open(os.path.join(group, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    try:
        child = subprocess.Popen(command, preexec_fn=enter_group)
    except (OSError, subprocess.SubprocessError) as error:
        remove(group)
        refuse("cannot start %s: %s" % (command[0], error))

    def pass_on(number, _frame):
        child.send_signal(number)

    signal.signal(signal.SIGTERM, pass_on)
    signal.signal(signal.SIGINT, pass_on)
    status = child.wait()
    kill_all(group)
    remove(group)
    return status if status >= 0 else 128 - status


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        refuse("only root can mount a cgroup hierarchy in a namespace of its own")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        refuse("no private mount namespace: %s" % os.strerror(ctypes.get_errno()))
    # Nothing mounted from here on reaches the host's namespace.
    mount("--make-rprivate", "/")
    return run(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
