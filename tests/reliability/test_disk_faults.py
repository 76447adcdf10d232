"""Disk and file faults on real files, with the built agent.

Root ignores permission bits, so a full disk is made with RLIMIT_FSIZE, which
binds root too: a write past the limit fails with EFBIG (SIGXFSZ ignored)."""

import json
import os
import resource
import signal
import unittest

from agent_runner import JPEG, AgentCase, tree

WRITE_ERROR = ("Error writing image file to hard disk, directory does not exist or lacking "
               "write permission.")


def file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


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
