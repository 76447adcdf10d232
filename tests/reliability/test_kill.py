"""SIGKILL at random moments. Killed agents leave the image path absent or
whole, the preferences file untouched and the logs made of whole entries;
killed `mureval-settings set` commands never show a reader a partial
preferences file.

The atomic write links an unnamed file into place, so a killed write leaves
no temporary file beside its target: the tests require that none is left."""

import os
import plistlib
import random
import re
import signal
import struct
import subprocess
import sys
import threading
import time
import unittest
import zlib

from agent_runner import SETTINGS_TOOL, AgentCase, entries, sha256

KILLS = 100


def noise_png(width, height, seed):
    """An RGB PNG of random pixels: incompressible, so its size is about
    width * height * 3 bytes."""
    rng = random.Random(seed)
    rows = b"".join(b"\x00" + rng.randbytes(width * 3) for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def temporary_files(folder, name):
    """Hidden temporary files of atomic writes to `name` in `folder`."""
    return [n for n in os.listdir(folder) if re.fullmatch(r"\.%s\.\w{6}" % re.escape(name), n)]


class AgentKillTest(AgentCase):
    # The write is what half of the kills aim at: on a tmpfs (/tmp on Debian
    # 13, and in CI's roots) it takes microseconds and no kill lands in it;
    # /var/tmp is on disk.
    TMP_DIR = "/var/tmp"

    def test_killed_runs_leave_whole_files_or_none(self):
        rng = random.Random(6)
        # Two pictures of 512 KiB that decode, so that each run stores its
        # file: bytes that do not decode end the run before anything is written.
        images = [noise_png(256, 683, seed) for seed in (1, 2)]
        url = self.server.url("/image/photo.jpg")
        self.server.image_chunk, self.server.image_pause = 16384, 0.004
        self.addCleanup(setattr, self.server, "image_pause", 0)
        self.server.documents["/doc/listing/top.json"] = (
            b'{"data":{"children":[{"data":{"url":"%s","ups":1}}]}}' % url.encode())
        self.write_settings(WallpaperSource="Reddit", WallpaperSourceCustomSubreddit="/doc/listing")
        os.makedirs(self.log_folder)
        settings_hash = sha256(self.settings_file)
        path = os.path.join(self.downloads, "photo.jpg")

        def check(after):
            self.assertEqual(sha256(self.settings_file), settings_hash, after)
            names = set(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else set()
            leftovers = set(temporary_files(self.downloads, "photo.jpg")) if names else set()
            self.assertLessEqual(names - leftovers, {"photo.jpg"}, after)
            if "photo.jpg" in names:
                with open(path, "rb") as f:
                    self.assertIn(f.read(), images, after)
            for log in (self.stdout_log, self.stderr_log):
                if os.path.exists(log):
                    with open(log, "rb") as f:
                        self.assertIsNotNone(entries(f.read()), after)
            return len(leftovers)

        # Whole runs first, to learn how long a run takes, and how long it
        # goes on after the server has sent the last byte (the write and the log).
        durations, tails = [], []
        for _ in range(3):
            self.server.image = images[0]
            sent = len(self.server.bodies_sent)
            started = time.monotonic()
            proc = self.start_agent("filelog")
            self.assertTrue(self.server.wait_for_body_sent(sent + 1, timeout=10))
            body_sent = time.monotonic()
            _, stderr = proc.communicate()
            durations.append(time.monotonic() - started)
            tails.append(time.monotonic() - body_sent)
            self.assertEqual(proc.returncode, 1, stderr)  # no desktop: an error entry
            check("whole run")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), images[0], "a whole run stores the picture")
        duration, tail = sorted(durations)[1], sorted(tails)[1]
        self.assertGreater(duration, 0.1)

        moments = {"download": 0, "write": 0, "exited first": 0}
        most_left = 0
        aim = tail  # how long after the last byte the kills may wait
        # On a loaded machine (or under the sanitizers) a run may often end
        # before its kill: such kills are tried again (up to 3 * KILLS more),
        # in the moment that has too few, so that enough of them hit each.
        def short():
            return [m for m, least in (("download", KILLS // 4), ("write", KILLS // 10))
                    if moments[m] <= least]

        i = 0
        while i < KILLS or (short() and i < 4 * KILLS):
            self.server.image = images[i % 2]
            sent = len(self.server.bodies_sent)
            proc = self.start_agent("filelog")
            if (i % 2) if i < KILLS else short()[0] == "download":
                # While the body arrives or before: anywhere in a run's length.
                time.sleep(rng.uniform(0, duration))
                moment = "download"
            else:
                # After the server sent the last byte: the write and the log.
                self.server.wait_for_body_sent(sent + 1, timeout=10)
                time.sleep(rng.uniform(0, aim))
                moment = "write"
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
                moments[moment] += 1
                if moment == "write":
                    aim *= 1.1
            else:
                moments["exited first"] += 1
                # The tail of the whole runs above may be longer than the
                # runs' tails are now (a machine whose load changed): aim
                # the kills after the last byte at what the runs take.
                if moment == "write":
                    aim *= 0.7
            proc.communicate()
            most_left = max(most_left, check("kill %d (%s)" % (i, moment)))
            i += 1

        # A kill in the microseconds between linking the new file under its
        # hidden name and renaming it over the target leaves that name; the
        # next write of the same target removes it, so none accumulate and a
        # whole run leaves none at all.
        self.assertLessEqual(most_left, 1, "temporary files piled up beside photo.jpg")
        self.server.image = images[0]
        self.assertEqual(self.run_agent("filelog").status, 1)
        leftovers = check("whole run after the kills")
        self.assertEqual(leftovers, 0, "temporary files left beside photo.jpg")
        self.assertGreater(moments["download"], KILLS // 4)
        self.assertGreater(moments["write"], KILLS // 10)
        sys.stderr.write("\n  run %.3f s, after the last byte %.3f s; kills: %r; temporary files "
                         "left: %d\n" % (duration, tail, moments, leftovers))


class SettingsKillTest(AgentCase):
    def test_killed_set_commands_never_show_a_partial_file(self):
        rng = random.Random(7)
        self.write_settings(RetryInterval=0)
        with open(self.settings_file, "rb") as f:
            expected = plistlib.load(f)
        stop = threading.Event()
        problems = []
        reads = {"file": 0, "agent": 0}

        def read_file():
            while not stop.is_set():
                try:
                    with open(self.settings_file, "rb") as f:
                        values = plistlib.load(f)
                except Exception as error:  # noqa: BLE001 - any failure is a finding
                    problems.append("read failed: %r" % error)
                    continue
                if {k: v for k, v in values.items() if k != "RetryInterval"} != \
                        {k: v for k, v in expected.items() if k != "RetryInterval"}:
                    problems.append("read %r" % values)
                reads["file"] += 1

        def run_agents():
            # An agent that read a partial file would fall back to the
            # defaults and ask for the Bing document instead of /image.
            while not stop.is_set():
                run = self.run_agent()
                if run.status != 1 or b"Error setting wallpaper (Other ...)" not in run.stderr:
                    problems.append("agent run %r" % (run,))
                reads["agent"] += 1

        readers = [threading.Thread(target=read_file), threading.Thread(target=run_agents)]
        for reader in readers:
            reader.start()
        try:
            started = time.monotonic()
            done = self.run_settings("set", "RetryInterval", "1")
            duration = time.monotonic() - started
            self.assertEqual(done.returncode, 0, done.stderr)
            killed = 0
            # On a loaded machine the timed command may have been slower than
            # the later ones, which then often end before their kill: those
            # are tried again (up to 3 * KILLS more), so enough kills land.
            i = 0
            while i < KILLS or (killed <= KILLS // 4 and i < 4 * KILLS):
                proc = subprocess.Popen([SETTINGS_TOOL, "set", "RetryInterval", str(i % 10)],
                                        env=self.env(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rng.uniform(0, duration))
                if proc.poll() is None:
                    proc.send_signal(signal.SIGKILL)
                    killed += 1
                proc.wait()
                i += 1
        finally:
            stop.set()
            for reader in readers:
                reader.join()

        self.assertEqual(problems, [])
        self.assertGreater(killed, KILLS // 4)
        self.assertGreater(reads["file"], KILLS)
        self.assertGreater(reads["agent"], 10)
        self.assertFalse(any(r.target.startswith("/HPImageArchive") for r in self.server.requests))
        folder = os.path.dirname(self.settings_file)
        # At most the name of a write killed between its link and its rename
        # (see above); a whole write then removes it.
        self.assertLessEqual(len(temporary_files(folder, "com.mureval.plist")), 1)
        self.assertEqual(self.run_settings("set", "RetryInterval", "3").returncode, 0)
        leftovers = temporary_files(folder, "com.mureval.plist")
        self.assertEqual(leftovers, [])
        self.assertLessEqual(set(os.listdir(folder)) - set(leftovers),
                             {"com.mureval.plist", "com.mureval.plist.lock"})
        with open(self.settings_file, "rb") as f:
            self.assertEqual(plistlib.load(f)["RetryInterval"], 3)
        sys.stderr.write("\n  set commands killed: %d of %d; reads: %r; temporary files left: %d\n"
                         % (killed, i, reads, len(leftovers)))


if __name__ == "__main__":
    unittest.main()
