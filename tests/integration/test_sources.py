"""Each image source end to end: documents and images from the local server,
the stored file, the desktop picture under Xvfb and the one log entry."""

import json
import os
import unittest

import images
from agent_runner import BING_DOCUMENT, NATGEO_PAGE, AgentTestCase, DesktopTestCase
from loopback_server import Route

RED, GREEN, BLUE, ORANGE = (220, 20, 30), (20, 200, 40), (30, 60, 230), (250, 150, 10)


class SourcesTest(DesktopTestCase):
    def assertSetAsWallpaper(self, run, source_name, pattern, body, colour):
        """Status 0, the file stored, its path in the one success entry, and
        the root window showing the image's colour."""
        self.assertEqual(run.status, 0, run.stderr)
        path = self.assertStoredImage(pattern, body, run)
        self.assertConsole(run, stdout=[
            "Downloaded and updated wallpaper (%s): %s" % (source_name, path)])
        self.assertMode(self.downloads, 0o744)
        for x, y in ((0, 0), (640, 360), (1279, 719)):
            pixel = self.xvfb.root_pixel(x, y)
            self.assertTrue(all(abs(a - b) <= 12 for a, b in zip(pixel, colour)),
                            "pixel %r at %d,%d, want %r" % (pixel, x, y, colour))

    def requests(self):
        return [(r.method, r.target, r.tls) for r in self.server.requests]

    def test_bing_document_over_https_then_image_over_http(self):
        body = images.jpeg(32, 18, RED)
        relative = "/th?id=OHR.Sea_1920x1080.jpg&rf=Lagoon_1920x1080.jpg"
        document = {"images": [{"url": relative, "title": "first"}, {"url": "/second.jpg"}]}
        self.server.set_routes({BING_DOCUMENT: Route(body=json.dumps(document).encode(),
                                                     headers={"Content-Type": "application/json"}),
                                relative: Route(body=body)})
        run = self.run_agent(env=self.desktop_env())
        self.assertEqual(self.requests(), [("GET", BING_DOCUMENT, True),
                                           ("GET", relative, False)])
        self.assertSetAsWallpaper(run, "Bing Daily Image", r"bing_daily(\d{8}_\d{6})\.jpg",
                                  body, RED)

    def test_national_geographic_page_og_image(self):
        body = images.png(32, 18, GREEN)
        image = self.server.url("/photos/pod.png")
        page = ('<html><head>\n<meta property="og:title" content="Photo of the Day"/>\n'
                '<meta property="og:image" content="%s"/>\n'
                '<meta property="og:image" content="%s"/>\n</head></html>\n'
                % (image, self.server.url("/photos/later.png")))
        self.server.set_routes({NATGEO_PAGE: Route(body=page.encode()),
                                "/photos/pod.png": Route(body=body)})
        self.write_settings(WallpaperSource="National Geographic")
        run = self.run_agent(env=self.desktop_env())
        self.assertEqual(self.requests(), [("GET", NATGEO_PAGE, False),
                                           ("GET", "/photos/pod.png", False)])
        self.assertSetAsWallpaper(run, "National Geographic", r"nat_geo(\d{8}_\d{6})\.png",
                                  body, GREEN)

    def test_reddit_most_up_voted_image_post(self):
        body = images.gif(32, 18, BLUE)
        posts = [
            ("/a/small.jpg", 120),
            ("/b/big%20sky.gif", 845),
            ("/c/tiny.png", 37),
            ("/d/clip.gifv", 9999),     # no image suffix
            ("/e/LOUD.JPG", 5000),      # suffixes are case-sensitive
            ("/f/q.jpg?w=1", 7000),     # a query after the suffix
            (None, 8000),               # a self post without a link
        ]
        children = [{"kind": "t3", "data": ({"url": self.server.url(p)} if p else {}) | {"ups": u}}
                    for p, u in posts]
        listing = {"kind": "Listing", "data": {"children": children}}
        self.server.set_routes({"/r/earthporn/top.json?limit=10":
                                Route(body=json.dumps(listing).encode()),
                                "/b/big%20sky.gif": Route(body=body)})
        self.write_settings(WallpaperSource="Reddit", WallpaperSourceCustomSubreddit="/r/earthporn")
        run = self.run_agent(env=self.desktop_env())
        self.assertEqual(self.requests(), [("GET", "/r/earthporn/top.json?limit=10", False),
                                           ("GET", "/b/big%20sky.gif", False)])
        self.assertSetAsWallpaper(run, "Reddit", r"big%20sky\.gif", body, BLUE)

    def test_custom_url_over_https(self):
        body = images.jpeg(32, 18, ORANGE)
        self.server.set_routes({"/mine/picture?size=large": Route(body=body)})
        self.write_settings(WallpaperSource="Other ...",
                            WallpaperSourceCustomURL=self.server.url("/mine/picture?size=large",
                                                                     tls=True))
        run = self.run_agent(env=self.desktop_env())
        self.assertEqual(self.requests(), [("GET", "/mine/picture?size=large", True)])
        self.assertSetAsWallpaper(run, "Other ...", r"custom_image(\d{8}_\d{6})\.jpg",
                                  body, ORANGE)


class SourceFailureTest(AgentTestCase):
    def test_source_failure_ends_the_run_with_its_message(self):
        listing = "/r/wallpapers/top.json?limit=10"
        no_images = {"data": {"children": [{"data": {"url": "http://x/a.webp", "ups": 3}}]}}
        cases = [
            ("Bing Daily Image", BING_DOCUMENT, Route(status=404),
             "Error: could not download Bing JSON with Daily Image URL."),
            ("Bing Daily Image", BING_DOCUMENT, Route(body=b"<html>busy</html>"),
             "Error parsing Bing JSON: empty or melformed data."),
            ("National Geographic", NATGEO_PAGE, Route(status=404),
             "Error: could not download National Geo webpage to fetch image URL"),
            ("Reddit", listing, Route(status=404),
             "Error: could not download Reddit JSON with posts list."),
            ("Reddit", listing, Route(body=b""),
             "Error parsing Reddit JSON: empty or melformed data."),
            ("Reddit", listing, Route(body=json.dumps(no_images).encode()),
             "Error looking for image data in Subreddit. Couldn't find any URLs linking to images."),
        ]
        for source, target, route, message in cases:
            with self.subTest(source=source, message=message):
                self.server.set_routes({target: route})
                self.write_settings(WallpaperSource=source, DeleteOldWallpapers=True)
                run = self.run_agent()
                self.assertEqual(run.status, 1)
                self.assertConsole(run, stderr=[message])
                self.assertEqual([r.target for r in self.server.requests], [target])
                self.assertFalse(os.path.exists(self.pics))

    def test_reddit_403_is_repeated_then_reported(self):
        listing = "/r/wallpapers/top.json?limit=10"
        self.server.set_routes({listing: Route(status=403, body=b'{"reason": "blocked"}')})
        self.write_settings(WallpaperSource="Reddit", RetryCount=2, RetryInterval=0)
        run = self.run_agent()
        self.assertEqual(run.status, 1)
        self.assertConsole(run, stderr=["Error: could not download Reddit JSON with posts list."])
        self.assertEqual([r.target for r in self.server.requests], [listing] * 3)


if __name__ == "__main__":
    unittest.main()
