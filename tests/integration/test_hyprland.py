"""Whole runs of the built agent on the real Hyprland. Hyprland needs a DRM
device, which these machines do not have; so the test boots a virtual
machine (QEMU, emulated processor) from this machine's own root, shared
read-only, with a virtual GPU of two outputs, where Hyprland runs with
software rendering. The guest half (hyprland_guest.py) runs the agent
twice; the pixels of both outputs are read here, from the virtual GPU's
scan-out buffers, whenever the guest asks on the serial console."""

import glob
import json
import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

import images

PATH = "/usr/bin:/bin:/usr/sbin:/sbin"
HYPRLAND = shutil.which("Hyprland", path=PATH)
QEMU = shutil.which("qemu-system-x86_64", path=PATH)
HERE = os.path.dirname(os.path.abspath(__file__))
# Emulated, the machine boots in about 15 s and Hyprland starts in about 20.
LIMIT = 400


def mean_colour(path):
    """The mean colour of the middle of the PPM at `path`, as "r,g,b"."""
    with open(path, "rb") as f:
        return ",".join(map(str, images.ppm_middle_mean(f.read(), step=16)))


def newest_kernel():
    kernels = sorted(glob.glob("/boot/vmlinuz-*"))
    for kernel in reversed(kernels):
        initrd = kernel.replace("vmlinuz-", "initrd.img-")
        if os.path.exists(initrd):
            return kernel, initrd
    return None


class Qmp:
    """QEMU's machine protocol on a Unix socket: one command at a time."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.file = self.socket.makefile("rw")
        self.file.readline()
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            reply = json.loads(self.file.readline())
            if "error" in reply:
                raise RuntimeError("QEMU: %s: %s" % (name, reply["error"]))
            if "return" in reply:
                return reply["return"]

    def close(self):
        self.socket.close()


@unittest.skipUnless(HYPRLAND, "Hyprland is not installed (Debian testing has it; this runs in "
                               "the testing root)")
class HyprlandTest(unittest.TestCase):
    def test_two_runs_on_the_real_hyprland(self):
        self.assertTrue(QEMU, "qemu-system-x86_64 is missing (package qemu-system-x86)")
        kernel = newest_kernel()
        self.assertTrue(kernel, "no kernel with its initrd in /boot (package linux-image-amd64)")
        if not all(os.access(path, os.R_OK) for path in kernel):
            self.skipTest("%s or its initrd is not readable by this user (Debian's kernels "
                          "are root's only): the machine runs as root" % kernel[0])
        share = tempfile.mkdtemp(prefix="mureval-vm-")
        self.addCleanup(shutil.rmtree, share, ignore_errors=True)
        variables = {"MUREVAL_GUEST_DIR": HERE}
        for name in ("MUREVAL_AGENT", "MUREVAL_SETTINGS", "PYTHONPATH", "MUREVAL_SOURCE_DIR",
                     "MUREVAL_BINARY_DIR"):
            variables[name] = os.environ.get(name, "")
        with open(os.path.join(share, "guest.env"), "w") as f:
            for name, value in variables.items():
                f.write("%s=%s\n" % (name, shlex.quote(value)))
        # An emulated kernel now and then panics while it boots (before any
        # of the test runs): that machine is booted once more.
        for attempt in (1, 2):
            status, console, started = self.boot(kernel, share)
            if started or not any("Kernel panic" in line for line in console) or attempt == 2:
                break
            print("the machine's kernel panicked while booting; booting it once more",
                  file=sys.stderr)
        # The guest's own verdicts, for the test's output.
        for line in console:
            if line.startswith(("test_", "Ran ", "OK", "FAILED")) or " ... " in line:
                print("guest:", line, file=sys.stderr)
        self.assertEqual(status, 0, "the guest's test did not pass; its console:\n"
                                    + "\n".join(console[-150:]))

    def boot(self, kernel, share):
        """Runs the machine to its end, answering its questions; returns the
        guest test's status (None without one), the console's lines, and
        whether the guest's test started."""
        qmp_path = os.path.join(share, "qmp.sock")
        command = [
            QEMU, "-nodefaults", "-accel", "tcg,thread=multi", "-cpu", "max", "-smp", "4",
            "-m", "3G", "-display", "none", "-no-reboot", "-serial", "stdio",
            "-qmp", "unix:%s,server=on,wait=off" % qmp_path,
            "-device", "virtio-gpu-pci,id=gpu,max_outputs=2,xres=1024,yres=768",
            "-kernel", kernel[0], "-initrd", kernel[1],
            "-append", "root=virtfs:rootfs rootflags=trans=virtio,version=9p2000.L,msize=262144 "
                       "ro console=ttyS0 quiet loglevel=1 panic=-1 oops=panic init=%s "
                       "video=Virtual-1:1024x768 video=Virtual-2:1024x768e"
                       % os.path.join(HERE, "vm_init"),
            "-virtfs", "local,path=/,mount_tag=rootfs,security_model=none,readonly=on",
            "-virtfs", "local,path=%s,mount_tag=share,security_model=none" % share,
        ]
        machine = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, cwd=share)
        # Each boot has one end, whatever hangs inside the machine.
        timer = threading.Timer(LIMIT, machine.kill)
        timer.start()
        console, status, qmp, started = [], None, None, False
        try:
            for raw in machine.stdout:
                line = raw.decode(errors="replace").rstrip("\r\n")
                console.append(line)
                started = started or "mureval-vm-guest: starting" in line
                if not line.startswith("mureval-vm: "):
                    continue
                request = line[len("mureval-vm: "):]
                if request.startswith("exit "):
                    status = int(request.split()[1])
                    break
                qmp = qmp or Qmp(qmp_path)
                colours = []
                for head in (0, 1):
                    shot = os.path.join(share, "head%d.ppm" % head)
                    qmp.command("screendump", filename=shot, device="gpu", head=head)
                    colours.append(mean_colour(shot))
                machine.stdin.write((" ".join(colours) + "\n").encode())
                machine.stdin.flush()
        finally:
            timer.cancel()
            if qmp:
                qmp.close()
            self.stop(machine)
        return status, console, started

    @staticmethod
    def stop(machine):
        if machine.poll() is None:
            machine.kill()
        machine.wait()
        machine.stdin.close()
        machine.stdout.close()


if __name__ == "__main__":
    unittest.main()
