"""Programs side by side on one home folder: twenty agents writing the same
log file and the same downloads folder, and ten settings commands writing
different keys of the same preferences file."""

import os
import plistlib
import subprocess
import unittest

from agent_runner import JPEG, SETTINGS_TOOL, AgentCase, entries

AGENTS = 20

# Ten keys, one command each, with the value each should leave stored.
SETS = [
    ("WallpaperSource", "Reddit", "Reddit"),
    ("DownloadInterval", "every 2 hours", "every 2 hours"),
    ("WallpaperSourceCustomURL", "http://127.0.0.1/a.jpg", "http://127.0.0.1/a.jpg"),
    ("WallpaperSourceCustomSubreddit", "/r/earthporn", "/r/earthporn"),
    ("DownloadsDirectory", "/srv/pictures", "/srv/pictures"),
    ("RetryWhenNetworkDown", "false", False),
    ("RetryInterval", "7", 7),
    ("RetryCount", "3", 3),
    ("DeleteOldWallpapers", "true", True),
    ("SaveLogs", "true", True),
]


class ConcurrencyTest(AgentCase):
    def test_twenty_agents_on_one_home_keep_every_entry_and_file_whole(self):
        # The image arrives slowly, so the twenty downloads overlap and the
        # writes and log appends of the agents fall close together.
        image = b"\xff\xd8" + os.urandom(256 * 1024)
        self.server.image, self.server.image_chunk, self.server.image_pause = image, 16384, 0.01
        self.addCleanup(setattr, self.server, "image_pause", 0)
        self.addCleanup(setattr, self.server, "image", JPEG)
        os.makedirs(self.log_folder)
        procs = [self.start_agent("filelog") for _ in range(AGENTS)]
        outputs = [p.communicate(timeout=60) for p in procs]

        self.assertEqual([p.returncode for p in procs], [1] * AGENTS)
        self.assertEqual(outputs, [(b"", b"")] * AGENTS)
        self.assertEqual(len(self.server.requests), AGENTS)
        self.assertFalse(os.path.exists(self.stdout_log))
        with open(self.stderr_log, "rb") as f:
            found = entries(f.read())
        self.assertIsNotNone(found, "the log holds something other than whole entries")
        self.assertEqual(len(found), AGENTS)
        prefix = b"Error setting wallpaper (Other ...) to "
        for entry in found:
            path = entry[entry.index(prefix) + len(prefix):].decode()
            self.assertEqual(os.path.dirname(path), self.downloads)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), image, path)
        # Same-second runs share a name; nothing but the named files is left.
        names = {os.path.basename(e[e.index(prefix) + len(prefix):].decode()) for e in found}
        self.assertEqual(set(os.listdir(self.downloads)), names)

    def test_ten_settings_commands_at_once_store_all_ten_keys(self):
        for round_ in range(5):
            with self.subTest(round=round_):
                os.remove(self.settings_file)
                procs = [subprocess.Popen([SETTINGS_TOOL, "set", key, value], env=self.env(),
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
                         for key, value, _ in SETS]
                results = [(p.wait(timeout=30), p.stderr.read()) for p in procs]
                for p in procs:
                    p.stdout.close()
                    p.stderr.close()
                self.assertEqual([status for status, _ in results], [0] * len(SETS), results)
                with open(self.settings_file, "rb") as f:
                    stored = plistlib.load(f)
                self.assertEqual(stored, {key: want for key, _, want in SETS})


if __name__ == "__main__":
    unittest.main()
