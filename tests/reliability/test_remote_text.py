"""Text that reaches a path or a request: the last component of a Reddit
post's "url" becomes the file name; the custom URL and the subreddit become
request URLs. No such text may write outside the downloads folder, cut a
name short at a NUL, or add a header to a request."""

import json
import os
import re
import unittest

from agent_runner import AgentCase, tree

NO_IMAGE = ("Error looking for image data in Subreddit. Couldn't find any URLs linking to "
            "images.")
WRITE_ERROR = ("Error writing image file to hard disk, directory does not exist or lacking "
               "write permission.")
REDDIT_DOWNLOAD = "Error: could not download Reddit JSON with posts list."


def escapes_upper(target):
    """A request target with the hex digits of each %XX in upper case: libcurl
    8.22 escapes a non-ASCII byte as %C3, earlier releases as %c3 (the same
    URL)."""
    return re.sub(r"%[0-9A-Fa-f]{2}", lambda m: m.group().upper(), target)


class RemoteTextTest(AgentCase):
    def outside_downloads(self):
        return {p: h for p, h in tree(self._class_tmp.name).items()
                if not p.startswith(self.downloads + os.sep)}

    def run_and_check_outside(self, **settings):
        self.write_settings(**settings)
        before = self.outside_downloads()
        run = self.run_agent()
        after = self.outside_downloads()
        # The run may make the downloads folder and its parent, nothing else.
        for made in set(after) - set(before):
            self.assertIn(made, (self.downloads, os.path.dirname(self.downloads)))
        self.assertEqual({p: h for p, h in after.items() if p in before}, before)
        for request in self.server.requests:
            self.assertNotIn("X-Injected", [name for name, _ in request.headers])
        return run

    def stored(self):
        return sorted(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else []

    def test_reddit_file_names(self):
        # (name, last component of the post's url, requested path or None,
        #  stored names, entry: None for the success path's own error entry)
        cases = [
            ("NUL", "a\u0000b.jpg", None, [], NO_IMAGE),
            ("line feed", "a\nb.jpg", None, [], NO_IMAGE),
            ("control character", "\u0001.jpg", None, [], NO_IMAGE),
            ("DEL", "\u007f.jpg", None, [], NO_IMAGE),
            ("backslashes", "..\\..\\x.jpg", "/image/..\\..\\x.jpg", ["..\\..\\x.jpg"], None),
            ("255 bytes", "n" * 251 + ".jpg", "/image/" + "n" * 251 + ".jpg",
             ["n" * 251 + ".jpg"], None),
            ("over 255 bytes", "n" * 300 + ".jpg", "/image/" + "n" * 300 + ".jpg", [],
             WRITE_ERROR),
            ("..jpg", "..jpg", "/image/..jpg", ["..jpg"], None),
            (".jpg", ".jpg", "/image/.jpg", [".jpg"], None),
            ("escaped slashes", "a%2F..%2Fb.jpg", "/image/a%2F..%2Fb.jpg",
             ["a%2F..%2Fb.jpg"], None),
            ("non-ASCII", "caf\u00e9.jpg", "/image/caf%C3%A9.jpg", ["caf\u00e9.jpg"], None),
        ]
        for name, component, requested, stored, message in cases:
            with self.subTest(name):
                self.setUp()
                url = self.server.url("/image/") + component
                self.server.documents["/doc/listing/top.json"] = json.dumps(
                    {"data": {"children": [{"data": {"url": url, "ups": 1}}]}}).encode()
                run = self.run_and_check_outside(WallpaperSource="Reddit",
                                                 WallpaperSourceCustomSubreddit="/doc/listing")
                if message is None:
                    message = "Error setting wallpaper (Reddit) to %s/%s" % (self.downloads,
                                                                             component)
                self.assertRunEnds(run, 1, message)
                self.assertEqual([escapes_upper(r.target) for r in self.server.requests][1:],
                                 [requested] if requested else [])
                self.assertEqual(self.stored(), stored)

    def test_custom_urls_and_subreddits(self):
        image = self.server.url("/image")
        # (name, settings, requested target or None, entry or None)
        cases = [
            ("URL with a blank", {"WallpaperSourceCustomURL": image + "/a b"}, None, None),
            ("URL with CR LF", {"WallpaperSourceCustomURL": image + "\r\nX-Injected: 1"},
             None, None),
            ("URL with a tab", {"WallpaperSourceCustomURL": image + "\t"}, None, None),
            ("URL with blanks around", {"WallpaperSourceCustomURL": " %s " % image}, None, None),
            ("URL with non-ASCII", {"WallpaperSourceCustomURL": image + "/caf\u00e9"},
             "/image/caf%C3%A9", "stored"),
            ("subreddit with a blank", {"WallpaperSource": "Reddit",
                                        "WallpaperSourceCustomSubreddit": "/r/a b"},
             None, REDDIT_DOWNLOAD),
            ("subreddit with CR LF", {"WallpaperSource": "Reddit",
                                      "WallpaperSourceCustomSubreddit":
                                      "/r/x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /y"},
             None, REDDIT_DOWNLOAD),
            ("subreddit with non-ASCII", {"WallpaperSource": "Reddit",
                                          "WallpaperSourceCustomSubreddit": "/r/caf\u00e9"},
             "/r/caf%C3%A9/top.json?limit=10", REDDIT_DOWNLOAD),
            ("subreddit without its slash", {"WallpaperSource": "Reddit",
                                             "WallpaperSourceCustomSubreddit": "r/x"},
             None, REDDIT_DOWNLOAD),
        ]
        for name, settings, requested, message in cases:
            with self.subTest(name):
                self.setUp()
                run = self.run_and_check_outside(**settings)
                self.assertEqual([escapes_upper(r.target) for r in self.server.requests],
                                 [requested] if requested else [])
                if message == "stored":
                    (stored,) = self.stored()
                    self.assertRunEnds(run, 1, "Error setting wallpaper (Other ...) to %s/%s"
                                       % (self.downloads, stored))
                else:
                    self.assertRunEnds(run, 1 if message else 0, message)
                    self.assertEqual(self.stored(), [])


if __name__ == "__main__":
    unittest.main()
