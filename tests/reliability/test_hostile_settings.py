"""Every key of the preferences file holding every kind of value, and
preferences files that are not what they should be. Whatever the file holds,
the built agent ends with status 0 or 1 and writes at most one entry (status 1
exactly with one error entry); it never crashes or hangs.

The other keys keep the test's settings (the custom source at the local
server, no repeats), so a run that reaches a fetch ends quickly."""

import datetime
import plistlib
import re
import unittest

from agent_runner import STAMP_BYTES, AgentCase

KEYS = ["WallpaperSource", "DownloadInterval", "WallpaperSourceCustomURL",
        "WallpaperSourceCustomSubreddit", "DownloadsDirectory", "RetryWhenNetworkDown",
        "RetryInterval", "RetryCount", "Enabled", "SaveLogs", "DeleteOldWallpapers"]

# One or more values of each kind a property list can hold.
VALUES = [
    ("text", "%@ %n \t\u00e9 ~"),
    ("empty text", ""),
    ("integer", 2**63 - 1),
    ("negative integer", -2**63),
    ("real", 2.9),
    ("huge real", -1e300),
    ("not a number", float("nan")),
    ("boolean", True),
    ("date", datetime.datetime(2001, 1, 1)),
    ("date before 1902", datetime.datetime(1901, 1, 1)),
    ("data", b"\x00\xff"),
    ("array", [1, "a", [True]]),
    ("dictionary", {"k": {"n": []}}),
]


class HostileSettingsTest(AgentCase):
    def assertWellEnded(self, run):
        self.assertIn(run.status, (0, 1), run.stderr)
        count = len(re.findall(STAMP_BYTES, run.stdout + run.stderr))
        self.assertLessEqual(count, 1, (run.stdout, run.stderr))
        self.assertEqual(run.status == 1, len(re.findall(STAMP_BYTES, run.stderr)) == 1,
                         (run.stdout, run.stderr))

    def test_every_key_holding_every_kind_of_value(self):
        for key in KEYS:
            for kind, value in VALUES:
                with self.subTest(key=key, kind=kind):
                    self.write_settings(**{key: value})
                    self.assertWellEnded(self.run_agent(timeout=30))

    def test_preferences_files_that_are_not_a_dictionary(self):
        whole = plistlib.dumps({"WallpaperSource": "Other ..."}, fmt=plistlib.FMT_BINARY)
        cases = [
            ("empty", b""),
            ("not a property list", b"\x00\xffgarbage"),
            ("cut short", whole[:len(whole) // 2]),
            ("an array", plistlib.dumps(["Other ..."])),
            ("a lone text", plistlib.dumps("Other ...")),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.server.forget()
                with open(self.settings_file, "wb") as f:
                    f.write(data)
                run = self.run_agent(timeout=30)
                self.assertWellEnded(run)
                # The defaults apply: the Bing document, then its image.
                self.assertEqual([(r.target, r.tls) for r in self.server.requests],
                                 [("/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US", True),
                                  ("/image/bing", False)])
                self.assertIn(b"Error setting wallpaper (Bing Daily Image) to ", run.stderr)

    def test_a_key_holding_a_nul_leaves_the_other_settings_in_force(self):
        # A binary list keeps a NUL in a UTF-16 key; reading one used to abort.
        self.write_settings(fmt=plistlib.FMT_BINARY, **{"b\u00e4d\x00key": 1})
        run = self.run_agent(timeout=30)
        self.assertEqual(run.status, 1)
        self.assertIn(b"Error setting wallpaper (Other ...) to ", run.stderr)
        self.assertEqual([r.target for r in self.server.requests], ["/image"])


if __name__ == "__main__":
    unittest.main()
