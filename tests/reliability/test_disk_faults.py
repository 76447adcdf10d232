"""Disk and file faults on real files, with the built agent.

Root ignores permission bits, so a full disk is made with RLIMIT_FSIZE, which
binds root too: a write past the limit fails with EFBIG (SIGXFSZ ignored)."""

import json
import os
import resource
import signal
import subprocess
import time
import unittest

import agent_runner
from agent_runner import JPEG, AgentCase, tree

WRITE_ERROR = ("Error writing image file to hard disk, directory does not exist or lacking "
               "write permission.")


def file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


# Mounts a tmpfs of "$1" bytes on the folder "$2" in a mount namespace of its
# own, fills it with the files named after "$3" ("name:size ..."), runs the
# rest of the arguments, writes the folder's names to "$4" and exits with the
# run's status.
SMALL_FILE_SYSTEM = r"""
size=$1 folder=$2 files=$3 listing=$4; shift 4
mount -t tmpfs -o size=$size none "$folder" || exit 99
for spec in $files; do head -c "${spec#*:}" /dev/zero > "$folder/${spec%%:*}"; done
"$@"; status=$?
ls -1 "$folder" > "$listing"
exit $status
"""


class DiskFaultsTest(AgentCase):
    def serve_reddit_post(self, name):
        """A Reddit listing whose one post names the server's image."""
        url = self.server.url("/image/" + name)
        self.server.documents["/doc/listing/top.json"] = json.dumps(
            {"data": {"children": [{"data": {"url": url, "ups": 1}}]}}).encode()
        self.write_settings(WallpaperSource="Reddit", WallpaperSourceCustomSubreddit="/doc/listing")

    def test_full_disk_during_the_write_keeps_the_earlier_file(self):
        self.serve_reddit_post("photo.jpg")
        path = os.path.join(self.downloads, "photo.jpg")
        first = self.run_agent()
        self.assertRunEnds(first, 1, "Error setting wallpaper (Reddit) to %s" % path)

        self.server.image = b"\xff\xd8" + os.urandom(256 * 1024)
        self.addCleanup(setattr, self.server, "image", JPEG)
        run = self.run_agent(preexec_fn=file_size_limit(64 * 1024))
        self.assertRunEnds(run, 1, WRITE_ERROR)
        self.assertEqual(os.listdir(self.downloads), ["photo.jpg"])  # no temporary file
        with open(path, "rb") as f:
            self.assertEqual(f.read(), JPEG)

        # Without the limit the same run replaces the file, so the limit was
        # what failed the write.
        run = self.run_agent()
        self.assertRunEnds(run, 1, "Error setting wallpaper (Reddit) to %s" % path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.server.image)

    def run_on_small_file_system(self, size, files):
        """The agent with the downloads folder on a tmpfs of `size` bytes
        holding `files` (name: size), in a user and mount namespace of its own
        (which any user may make). Returns the run and the names left there."""
        os.makedirs(self.downloads, exist_ok=True)
        listing = os.path.join(self.home, "listing.txt")
        specs = " ".join("%s:%d" % item for item in files.items())
        started = time.monotonic()
        proc = subprocess.Popen(
            ["unshare", "-Urm", "sh", "-c", SMALL_FILE_SYSTEM, "sh", str(size), self.downloads,
             specs, listing, agent_runner.AGENT], env=self.env(), cwd=self.home,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        run = self.finish(proc, started)
        self.assertNotEqual(run.status, 99, run.stderr)
        with open(listing) as f:
            return run, sorted(f.read().split())

    def test_a_full_file_system_keeps_the_old_wallpapers_unless_they_make_the_room(self):
        # No desktop here: a stored picture ends with the desktop step's entry.
        name = "custom_image"
        kib = 1024
        kCases = [
            # (what, DeleteOldWallpapers, old files, picture size, names left, entry)
            ("room once the old ones go", True, {"old.jpg": 700 * kib, "keep.tiff": 10},
             600 * kib, ["custom_image", "keep.tiff"], "Error setting wallpaper"),
            ("no room even then", True, {"old.jpg": 100 * kib}, 2048 * kib, [], WRITE_ERROR),
            ("no clean-up asked for", False, {"old.jpg": 700 * kib}, 600 * kib, ["old.jpg"],
             WRITE_ERROR),
        ]
        for what, delete, files, picture, left, entry in kCases:
            with self.subTest(what):
                self.write_settings(DeleteOldWallpapers=delete)
                # A first byte that names no extension keeps the file name plain.
                self.server.image = b"\x00" + os.urandom(picture - 1)
                self.addCleanup(setattr, self.server, "image", JPEG)
                run, names = self.run_on_small_file_system(1024 * kib, files)
                self.assertEqual(run.status, 1, run.stderr)
                self.assertIn(entry.encode(), run.stderr)
                stored = [n for n in names if n.startswith(name)]
                self.assertEqual(sorted(n if not n.startswith(name) else name for n in names),
                                 left)
                self.assertEqual(len(stored), 1 if name in left else 0)

    def test_a_name_longer_than_the_file_system_takes_keeps_the_old_wallpapers(self):
        long_name = "w" * 296 + ".jpg"
        self.serve_reddit_post(long_name)
        self.write_settings(WallpaperSource="Reddit",
                            WallpaperSourceCustomSubreddit="/doc/listing",
                            DeleteOldWallpapers=True)
        os.makedirs(self.downloads)
        for old in ("a.jpg", "b.png"):
            with open(os.path.join(self.downloads, old), "wb") as f:
                f.write(JPEG)
        run = self.run_agent()
        self.assertRunEnds(run, 1, WRITE_ERROR)
        self.assertEqual(sorted(os.listdir(self.downloads)), ["a.jpg", "b.png"])

    def test_log_faults_lose_the_entry_and_nothing_else(self):
        # The run's outcome (status 1: no desktop here) and its image stay;
        # the console stays empty; what stands in the way is not touched.
        def missing():
            pass

        def folder_is_a_file():
            os.makedirs(os.path.dirname(self.log_folder))
            with open(self.log_folder, "wb") as f:
                f.write(b"not a folder")

        def log_file_is_a_folder():
            os.makedirs(self.stderr_log)

        cases = [("log folder missing", missing),
                 ("log folder is a file", folder_is_a_file),
                 ("error log is a folder", log_file_is_a_folder)]
        for name, arrange in cases:
            with self.subTest(name):
                self.setUp()
                arrange()
                before = self.tree_outside_downloads()
                run = self.run_agent("filelog")
                self.assertRunEnds(run, 1)
                self.assertEqual(len(os.listdir(self.downloads)), 1)
                self.assertEqual(self.tree_outside_downloads(), before)

    def tree_outside_downloads(self):
        return {p: h for p, h in tree(self.home).items()
                if not p.startswith(os.path.dirname(self.downloads))}


if __name__ == "__main__":
    unittest.main()
