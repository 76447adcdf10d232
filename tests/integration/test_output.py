"""The output stage end to end: downloads folder, old wallpapers, the image
file, and the run's end when no desktop can take the picture."""

import json
import os
import unittest

import images
from agent_runner import BING_DOCUMENT, AgentTestCase
from loopback_server import Route

IMAGE = "/az/hprichbg/rb/Dunes_1920x1080.jpg"


class OutputTest(AgentTestCase):
    def setUp(self):
        super().setUp()
        self.body = images.jpeg(16, 9, (90, 90, 90))
        self.serve_bing(Route(body=self.body))

    def serve_bing(self, image_route):
        document = json.dumps({"images": [{"url": IMAGE}]}).encode()
        self.server.set_routes({BING_DOCUMENT: Route(body=document), IMAGE: image_route})

    def make_files(self, folder, names):
        os.makedirs(folder, exist_ok=True)
        for name in names:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"old " + name.encode())

    def test_without_a_desktop_the_stored_file_is_reported(self):
        # A source text that names no source selects Bing and is quoted as stored.
        self.write_settings(WallpaperSource="bing")
        run = self.run_agent()
        self.assertEqual(run.status, 1)
        path = self.assertStoredImage(r"bing_daily(\d{8}_\d{6})\.jpg", self.body, run)
        self.assertConsole(run, stderr=["Error setting wallpaper (bing) to %s" % path])

    def test_without_a_settings_file_the_defaults_apply(self):
        os.remove(os.path.join(self.config, "mureval", "com.mureval.plist"))
        self.make_files(self.downloads, ["old.jpg"])
        run = self.run_agent()
        self.assertEqual(run.status, 1)
        self.assertEqual([r.target for r in self.server.requests], [BING_DOCUMENT, IMAGE])
        path = self.assertStoredImage(r"bing_daily(\d{8}_\d{6})\.jpg", self.body, run)
        self.assertConsole(run, stderr=["Error setting wallpaper (Bing Daily Image) to %s" % path])
        self.assertTrue(os.path.exists(os.path.join(self.downloads, "old.jpg")))

    def test_created_folders_get_0744_whatever_the_umask(self):
        cases = [
            ("default folder, Pics missing", None, [self.pics, self.downloads]),
            ("two missing parents", "deep/er/Walls", ["deep", "deep/er", "deep/er/Walls"]),
        ]
        for name, folder, created in cases:
            with self.subTest(name):
                if folder:
                    self.write_settings(DownloadsDirectory=os.path.join(self.home, folder))
                run = self.run_agent(umask=0o077)
                self.assertEqual(run.status, 1, run.stderr)
                for path in created:
                    self.assertMode(os.path.join(self.home, path), 0o744)
                self.assertStoredImage(r"bing_daily\d{8}_\d{6}\.jpg", self.body, run,
                                       folder=os.path.join(self.home, created[-1]))

    def test_image_download_without_data_ends_quietly(self):
        self.serve_bing(Route(status=404))
        self.write_settings(DeleteOldWallpapers=True)
        run = self.run_agent()
        self.assertEqual((run.status, run.stdout, run.stderr), (0, b"", b""))
        self.assertEqual([r.target for r in self.server.requests], [BING_DOCUMENT, IMAGE])
        self.assertFalse(os.path.exists(self.pics))

        self.make_files(self.downloads, ["old.jpg"])
        self.serve_bing(Route(status=404))
        run = self.run_agent()
        self.assertEqual((run.status, run.stdout, run.stderr), (0, b"", b""))
        self.assertEqual(os.listdir(self.downloads), ["old.jpg"])
        self.assertNoLogFiles()

    def test_delete_old_wallpapers_removes_only_top_level_images(self):
        self.make_files(self.downloads, ["a.jpg", "b.png", "c.gif", "d.tiff", "e.JPG",
                                         "f.jpeg", "g.txt", ".jpg"])
        self.make_files(os.path.join(self.downloads, "h.jpg"), ["inner.jpg"])
        self.write_settings(DeleteOldWallpapers=True)
        run = self.run_agent()
        # No desktop: the run fails last, and the clean-up stays done.
        self.assertEqual(run.status, 1)
        new = os.path.basename(
            self.assertStoredImage(r"bing_daily\d{8}_\d{6}\.jpg", self.body, run))
        self.assertEqual(sorted(os.listdir(self.downloads)),
                         sorted(["d.tiff", "e.JPG", "f.jpeg", "g.txt", "h.jpg", new]))
        self.assertEqual(os.listdir(os.path.join(self.downloads, "h.jpg")), ["inner.jpg"])

    def test_old_wallpapers_stay_by_default(self):
        self.make_files(self.downloads, ["a.jpg", "b.png"])
        run = self.run_agent()
        self.assertEqual(run.status, 1)
        self.assertEqual(len(os.listdir(self.downloads)), 3)

    def test_folder_that_cannot_be_made_or_written(self):
        blocker = os.path.join(self.home, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"a file where a folder should be")
        cases = [
            ("file in the way of a parent", os.path.join(blocker, "sub", "Mureval"),
             "Error when attempting to create (non-existant) downloads directory: %s"
             % os.path.join(blocker, "sub", "Mureval")),
            ("file at the folder path", blocker,
             "Error writing image file to hard disk, directory does not exist or lacking "
             "write permission."),
            ("empty folder text", "",
             "Error when attempting to create (non-existant) downloads directory: "),
        ]
        for name, folder, message in cases:
            with self.subTest(name):
                self.serve_bing(Route(body=self.body))
                self.write_settings(DownloadsDirectory=folder)
                run = self.run_agent()
                self.assertEqual(run.status, 1)
                self.assertConsole(run, stderr=[message])
                self.assertEqual(len(self.server.requests), 2)
                self.assertTrue(os.path.isfile(blocker))
                self.assertEqual(sorted(os.listdir(self.home)), [".config", ".local", "blocker"])


if __name__ == "__main__":
    unittest.main()
