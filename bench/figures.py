"""Measures mureval against what users would run instead and writes bench/results.md.

    figures.py --build DIR [--runs N] [--only NAME ...]

Started by bench/run, which builds DIR first. Each figure times whole
processes after a warm-up, the sides alternating (A B A B), and reports the
medians and their ratio against the figure's target.
"""

import argparse
import dataclasses
import datetime
import importlib.util
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

import compositors
import documents
import measure
import sites

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORK = os.path.join(HERE, "work")
SCREEN = "1920x1080x24"
BIG_BODY = 200 * 1000 * 1000
MIB = 1024 * 1024
FIGURES = ["download", "startup", "resolve", "whole", "run", "desktop", "wayland", "check"]
# Pictures for the custom-URL run: strong noise at quality 90 (the 8K one is
# about 17 MB), in bench/desktop/bench.py's form.
NOISE_PICTURES = [
    ("noise-8k.jpg", (7680, 4320), ["-attenuate", "1.1", "+noise", "Gaussian",
                                    "-quality", "90", "-sampling-factor", "4:2:0"]),
    ("noise-4k.jpg", (3840, 2160), ["-attenuate", "1.1", "+noise", "Gaussian",
                                    "-quality", "90", "-sampling-factor", "4:2:0"]),
]

sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from agent_runner import Xvfb  # noqa: E402  (the test suite's Xvfb, on a free display)
from real_desktops import Shot  # noqa: E402  (xwd's pixels; compositors put it on the path)


def desktop_bench():
    """bench/desktop/bench.py, whose pictures and driver the desktop figures share."""
    spec = importlib.util.spec_from_file_location(
        "desktop_bench", os.path.join(HERE, "desktop", "bench.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@dataclasses.dataclass
class Row:
    figure: str
    ours: str
    against: str
    ratio: float
    target: str
    limit: float
    at_most: bool = True  # the ratio must stay at or below `limit` (else at or above)

    @property
    def met(self):
        return self.ratio <= self.limit if self.at_most else self.ratio >= self.limit


def seconds(m):
    return "%.1f ms" % (m.wall * 1000)


def mib(kib):
    return "%.1f MiB" % (kib / 1024)


class Bench:
    def __init__(self, build, runs):
        self.build = build
        self.runs = runs
        self.rows = []
        self.notes = []
        self.load = os.getloadavg()
        self.binary = {
            "mureval": os.path.join(build, "agent", "mureval"),
            "fetch": os.path.join(build, "bench", "bench_fetch"),
            "touch": os.path.join(build, "bench", "bench_touch"),
            "resolve": os.path.join(build, "bench", "bench_resolve"),
            "libraries": os.path.join(build, "bench", "bench_libraries"),
            "core": os.path.join(build, "bench", "bench_core_libraries"),
            "store": os.path.join(build, "bench", "bench_store"),
            "desktop": os.path.join(build, "bench", "desktop", "mureval_set_desktop"),
            "put_image": os.path.join(build, "bench", "desktop", "bench_put_image"),
        }
        measure.LAUNCHER = os.path.join(build, "bench", "bench_launch")

    def note(self, text):
        print(text, flush=True)
        self.notes.append(text)

    # Download only: a 200 MB body through fetchWithRetry and through curl.

    def download(self, site):
        url = site.url("/big")
        env = {"PATH": "/usr/bin:/bin"}
        got = measure.alternate([
            measure.Side("ours", [self.binary["fetch"], url], env),
            measure.Side("curl", ["curl", "-s", "-o", "/dev/null", url], env),
            measure.Side("floor", [self.binary["touch"], str(BIG_BODY)], env),
        ], self.runs)
        ours, curl, floor = got["ours"], got["curl"], got["floor"]
        mbps = lambda m: BIG_BODY / m.wall / 1e6  # noqa: E731
        self.rows.append(Row(
            "download only, 200 MB body: throughput", "fetchWithRetry %.0f MB/s (%s)"
            % (mbps(ours), seconds(ours)), "curl -s -o /dev/null %.0f MB/s (%s)"
            % (mbps(curl), seconds(curl)), curl.wall / ours.wall, "at least 0.9 of curl's",
            0.9, at_most=False))
        budget = BIG_BODY / 1024 + 32 * 1024
        self.rows.append(Row(
            "download only, 200 MB body: peak memory", "fetchWithRetry " + mib(ours.rss),
            "body + 32 MiB = " + mib(budget), ours.rss / budget, "at most 1.0 of body + 32 MiB",
            1.0))
        self.note("download floor: faulting in a 200 MB buffer alone takes %s (bench_touch); "
                  "curl %s + that = %.1f ms, ours %s; curl writes to /dev/null and keeps no "
                  "copy; peak memory of curl %s."
                  % (seconds(floor), seconds(curl), (curl.wall + floor.wall) * 1000,
                     seconds(ours), mib(curl.rss)))

    # Start-up and quiet end: a custom URL that answers 404, no retries.

    def startup(self, site):
        url = site.url("/missing")
        home = sites.Home(os.path.join(WORK, "home-startup"), WallpaperSource="Other ...",
                          WallpaperSourceCustomURL=url)
        got = measure.alternate([
            measure.Side("ours", [self.binary["mureval"]], home.env(site), cwd=home.folder),
            measure.Side("curl", ["curl", "-s", url], home.env(site)),
            measure.Side("libraries", [self.binary["libraries"]], home.env(site)),
            measure.Side("core", [self.binary["core"]], home.env(site)),
        ], self.runs)
        ours, curl = got["ours"], got["curl"]
        self.note("start-up floor: a program that does nothing but is linked like mureval "
                  "takes %s; linked only with what a run needs before its desktop step "
                  "(libcurl, ICU), %s; mureval %s, curl %s."
                  % (seconds(got["libraries"]), seconds(got["core"]), seconds(ours),
                     seconds(curl)))
        self.rows.append(Row(
            "start-up and quiet end (custom URL answering 404, no retries)",
            "mureval " + seconds(ours), "curl -s " + seconds(curl), ours.wall / curl.wall,
            "at most 1.5 of curl's wall time", 1.5))
        if os.path.exists(home.downloads):
            raise RuntimeError("the quiet end created the downloads folder")

    # Resolve step: instruction counts of the readers against grep and jq.

    def resolve(self):
        folder = os.path.join(WORK, "documents")
        os.makedirs(folder, exist_ok=True)
        reader = self.binary["resolve"]
        cases = [
            ("natgeo", "*ogImageAddress*", documents.natgeo_page, [MIB // 2, MIB, 2 * MIB, 4 * MIB],
             2 * MIB, lambda p: ["grep", "-o", documents.GREP_OG_IMAGE, p],
             "National Geographic page of 2 MiB on one line", "grep -o"),
            ("reddit", "*topRedditImage*", documents.reddit_listing, [25, 50, 100, 200], 100,
             lambda p: ["jq", "-r", documents.JQ_REDDIT, p], "Reddit listing of 100 posts", "jq"),
        ]
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        for kind, toggle, make, sizes, main_size, other, title, other_name in cases:
            scaling = []
            for size in sizes:
                path = os.path.join(folder, "%s-%d" % (kind, size))
                with open(path, "wb") as f:
                    f.write(make(size))
                inside = measure.instructions([reader, kind, path], toggle, env)
                scaling.append((size, os.path.getsize(path), inside))
                if size == main_size:
                    whole = measure.instructions([reader, kind, path], None, env)
                    theirs = measure.instructions(other(path), None, env)
            per_byte = ["%s: %.1f" % (self.size_text(kind, s), ir / n) for s, n, ir in scaling]
            self.rows.append(Row(
                "resolve step, %s (callgrind instructions)" % title,
                "reader %s (%s in all)" % (self.count(scaling[sizes.index(main_size)][2]),
                                           self.count(whole)),
                "%s %s" % (other_name, self.count(theirs)), whole / theirs,
                "reported; linear in the input", float("inf")))
            growth = scaling[-1][2] / scaling[-2][2], scaling[-1][1] / scaling[-2][1]
            self.note("%s reader, instructions per input byte: %s; doubling the input from "
                      "the second largest multiplies the count by %.2f (input %.2f)."
                      % (kind, ", ".join(per_byte), growth[0], growth[1]))

    @staticmethod
    def size_text(kind, size):
        return "%g MiB" % (size / MIB) if kind == "natgeo" else "%d posts" % size

    @staticmethod
    def count(n):
        return "%.1f M" % (n / 1e6)

    # Whole run: Bing source, image download, file, desktop, log, against the script.

    def whole_run(self, site, picture, path, size, scale, xvfb):
        home = sites.Home(os.path.join(WORK, "home-" + picture))
        out = os.path.join(home.folder, "bing_daily.jpg")
        env = home.env(site, DISPLAY=xvfb.display, MUREVAL_DESKTOP="x11")
        got = measure.alternate([
            measure.Side("ours", [self.binary["mureval"]], env, home.clear_downloads,
                         cwd=home.folder),
            measure.Side("script", ["/bin/sh", os.path.join(HERE, "user_script.sh"), site.host,
                                    out], env, cwd=home.folder),
            measure.Side("floor", ["djpeg", "-scale", scale, "-outfile", os.devnull, path], env),
        ], self.runs)
        ours, script = got["ours"], got["script"]
        self.note("whole run %s: the decode floor (djpeg -scale %s) takes %s; the durable "
                  "write of the file (temporary file, fsync, rename; the script's curl -o "
                  "does not sync) %.1f ms (bench_store, median of 5)."
                  % (picture, scale, seconds(got["floor"]), self.store_ms(home, path)))
        what = "whole run, Bing source, %s, X11 backend" % picture
        against = "curl + jq + curl + feh script"
        self.rows.append(Row(what + ": wall time", "mureval " + seconds(ours),
                             "%s %s" % (against, seconds(script)), ours.wall / script.wall,
                             "at most 0.6", 0.6))
        self.rows.append(Row(what + ": CPU time", "mureval %.1f ms" % (ours.cpu * 1000),
                             "%s %.1f ms" % (against, script.cpu * 1000), ours.cpu / script.cpu,
                             "at most 0.6", 0.6))
        self.note("whole run %s: peak memory mureval %s, script %s (its largest process)."
                  % (picture, mib(ours.rss), mib(script.rss)))

    def store_ms(self, home, picture):
        target = os.path.join(home.folder, "stored.jpg")
        size = str(os.path.getsize(picture))
        took = [float(subprocess.run([self.binary["store"], target, size], check=True,
                                     capture_output=True).stdout) for _ in range(5)]
        os.remove(target)
        return statistics.median(took)

    # Whole run of a custom URL against curl -o and feh, with the floors beside it.

    def download_run(self, site, picture, path, scale, xvfb):
        url = site.url("/" + picture)
        home = sites.Home(os.path.join(WORK, "home-run-" + picture),
                          WallpaperSource="Other ...", WallpaperSourceCustomURL=url)
        out = os.path.join(home.folder, "script.jpg")
        env = home.env(site, DISPLAY=xvfb.display, MUREVAL_DESKTOP="x11")
        stored = os.path.join(home.folder, "stored.jpg")
        size = str(os.path.getsize(path))
        got = measure.alternate([
            measure.Side("ours", [self.binary["mureval"]], env, home.clear_downloads,
                         cwd=home.folder),
            measure.Side("script", ["/bin/sh", os.path.join(HERE, "user_download_script.sh"),
                                    url, out], env, cwd=home.folder),
            # The floors: what a run cannot avoid, each alone.
            measure.Side("start-up", [self.binary["core"]], env),
            measure.Side("download", ["curl", "-s", "-o", os.devnull, "-w", "%{time_total}\n",
                                      url], env, reports=1.0),
            measure.Side("write", [self.binary["store"], stored, size], env, reports=1e-3),
            measure.Side("decode", ["djpeg", "-scale", scale, "-outfile", os.devnull, path],
                         env),
            measure.Side("upload", [self.binary["put_image"]], env, reports=1e-3),
        ], self.runs)
        os.remove(stored)
        ours, script = got["ours"], got["script"]
        parts = ["start-up", "download", "write", "decode", "upload"]
        floor = sum(got[p].wall for p in parts)
        what = "whole run, custom URL, %s (%.1f MB), X11 backend" % (
            picture, os.path.getsize(path) / 1e6)
        against = "curl -o FILE URL && feh --bg-fill FILE"
        self.rows.append(Row(what + ": wall time", "mureval " + seconds(ours),
                             "%s %s" % (against, seconds(script)), ours.wall / script.wall,
                             "at most 0.6", 0.6))
        self.rows.append(Row(what + ": CPU time", "mureval %.1f ms" % (ours.cpu * 1000),
                             "%s %.1f ms" % (against, script.cpu * 1000), ours.cpu / script.cpu,
                             "at most 0.6", 0.6))
        self.rows.append(Row(what + ": wall against the sum of floors", "mureval " + seconds(ours),
                             "sum of floors %.1f ms" % (floor * 1000), ours.wall / floor,
                             "at most 1.15", 1.15))
        self.note("whole run %s, the floors (medians, wall): start-up %s (an empty program "
                  "linked with libcurl and ICU), download alone %s (curl's "
                  "time_total to /dev/null), durable write alone %s (bench_store), decode %s "
                  "(djpeg -scale %s, whole process), upload %s (bench_put_image: connect, one "
                  "XPutImage of the screen into a pixmap, sync); sum %.1f ms, %.2f of the "
                  "script's wall time. Peak memory mureval %s, script %s."
                  % (picture, seconds(got["start-up"]), seconds(got["download"]),
                     seconds(got["write"]), seconds(got["decode"]), scale,
                     seconds(got["upload"]), floor * 1000, floor / script.wall, mib(ours.rss),
                     mib(script.rss)))

    # Desktop step only: the X11 backend against feh, xwallpaper, hsetroot and the decode floor.

    def desktop(self, picture, size, xvfb, scale):
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": xvfb.display, "MUREVAL_DESKTOP": "x11"}
        got = measure.alternate([
            measure.Side("ours", [self.binary["desktop"], picture], env),
            measure.Side("feh", ["feh", "--no-fehbg", "--bg-fill", picture], env),
            measure.Side("xwallpaper", ["xwallpaper", "--zoom", picture], env),
            measure.Side("hsetroot", ["hsetroot", "-cover", picture], env),
            measure.Side("floor", ["djpeg", "-scale", scale, "-outfile", os.devnull, picture],
                         env),
        ], self.runs)
        ours = got["ours"]
        what = "desktop step only, 8K JPEG (%dx%d, %.1f MB)" % (*size, os.path.getsize(picture)
                                                               / 1e6)
        self.rows.append(Row(what + ": wall against feh", "X11 backend " + seconds(ours),
                             "feh --bg-fill " + seconds(got["feh"]), ours.wall / got["feh"].wall,
                             "at most 0.6", 0.6))
        self.rows.append(Row(what + ": wall against the decode floor",
                             "X11 backend " + seconds(ours),
                             "djpeg -scale %s %s" % (scale, seconds(got["floor"])),
                             ours.wall / got["floor"].wall, "at most 1.25", 1.25))
        self.rows.append(Row(what + ": peak memory against feh", "X11 backend " + mib(ours.rss),
                             "feh --bg-fill " + mib(got["feh"].rss), ours.rss / got["feh"].rss,
                             "at most 0.5", 0.5))
        self.note("desktop step 8K JPEG, other tools: xwallpaper --zoom %s (%s), "
                  "hsetroot -cover %s (%s); ours against them %.2f and %.2f."
                  % (seconds(got["xwallpaper"]), mib(got["xwallpaper"].rss),
                     seconds(got["hsetroot"]), mib(got["hsetroot"].rss),
                     ours.wall / got["xwallpaper"].wall, ours.wall / got["hsetroot"].wall))

    def spanned(self, picture, size, other):
        """GNOME's desktop step with two 4K monitors against the X11 backend on the same
        picture and screen: steady state (the first monitor kept from the previous
        composite), and a first run that draws the first monitor from another 8K picture."""
        xvfb = Xvfb(size="7680x2160x24")
        state = tempfile.mkdtemp(prefix="bench-spanned-")
        try:
            base = {"PATH": "/usr/bin:/bin", "DISPLAY": xvfb.display}
            for monitor in (["*LEFT", "3840/508x2160/286+0+0", "screen"],
                            ["RIGHT", "3840/508x2160/286+3840+0", "none"]):
                subprocess.run(["xrandr", "--setmonitor", *monitor], env=base, check=True,
                               capture_output=True)
            gnome = dict(base, MUREVAL_DESKTOP="gnome", GSETTINGS_BACKEND="keyfile",
                         XDG_CONFIG_HOME=state + "/config", XDG_CACHE_HOME=state + "/cache",
                         XDG_STATE_HOME=state + "/state", HOME=state)

            def foreign_picture():
                shutil.rmtree(state + "/state", ignore_errors=True)
                for key, value in (("picture-uri", "file://" + other),
                                   ("picture-options", "zoom")):
                    subprocess.run(["gsettings", "set", "org.gnome.desktop.background", key,
                                    value], env=gnome, check=True)
            got = measure.alternate([
                measure.Side("x11", [self.binary["desktop"], picture],
                             dict(base, MUREVAL_DESKTOP="x11")),
                measure.Side("kept", [self.binary["desktop"], picture], gnome),
            ], self.runs)
            first = measure.alternate([
                measure.Side("first", [self.binary["desktop"], picture], gnome,
                             prepare=foreign_picture),
            ], self.runs)["first"]
        finally:
            xvfb.close()
            shutil.rmtree(state, ignore_errors=True)
        x11 = got["x11"]
        what = "GNOME desktop step, two 4K monitors, 8K JPEG (%dx%d)" % size
        self.rows.append(Row(what + ": wall against the X11 backend, first monitor kept",
                             "spanned composite " + seconds(got["kept"]),
                             "X11 backend " + seconds(x11), got["kept"].wall / x11.wall,
                             "at most 1.5", 1.5))
        self.rows.append(Row(what + ": wall against the X11 backend, first monitor drawn "
                             "from another 8K JPEG", "spanned composite " + seconds(first),
                             "X11 backend " + seconds(x11), first.wall / x11.wall,
                             "at most 1.5", 1.5))
        peak = max(got["kept"].rss, first.rss)
        self.rows.append(Row(what + ": peak memory against the desktop budget",
                             "spanned composite " + mib(peak), "512 MiB",
                             peak / (512 * 1024), "at most 1", 1.0))

    # The desktop step on the Wayland paths: GNOME's GSettings path on a headless
    # gnome-shell and the swaybg path of the wlroots backend on a headless sway,
    # each against the X11 backend on the same picture and the same two outputs.

    def wayland_paths(self, picture, size):
        xvfb = Xvfb(size="%dx%dx24" % (2 * compositors.OUTPUT[0], compositors.OUTPUT[1]))
        gnome = sway = None
        try:
            x11 = {"PATH": "/usr/bin:/bin", "DISPLAY": xvfb.display, "MUREVAL_DESKTOP": "x11"}
            for monitor in (["*LEFT", "1920/508x1080/286+0+0", "screen"],
                            ["RIGHT", "1920/508x1080/286+1920+0", "none"]):
                subprocess.run(["xrandr", "--setmonitor", *monitor], env=x11, check=True,
                               capture_output=True)
            gnome = compositors.GnomeWayland()
            sway = compositors.HeadlessSway()
            # Each start waits until both compositors have drawn the last
            # run's picture, so that no side pays for another's.
            quiet = lambda: compositors.settle([gnome.pid, sway.pid])  # noqa: E731
            got = measure.alternate([
                measure.Side("x11", [self.binary["desktop"], picture], x11, quiet),
                measure.Side("gnome", [self.binary["desktop"], picture], gnome.env, quiet),
                measure.Side("swaybg", [self.binary["desktop"], picture], sway.env, quiet,
                             left_running=lambda: compositors.left_running(sway.record)),
            ], self.runs)
            quiet()
            shown = self.shown_on_last_output(picture, {
                "X11 backend": [Shot(xvfb.display).image((i * 1920, 0, (i + 1) * 1920, 1080))
                                for i in (0, 1)],
                "gnome-shell": gnome.outputs(), "sway": sway.outputs()})
        finally:
            for server in (sway, gnome, xvfb):
                if server:
                    server.close()
        x11, gshell, swaybg = got["x11"], got["gnome"], got["swaybg"]
        what = "desktop step only, two 1920x1080 outputs, 8K JPEG (%dx%d), " % size
        gnome_what = what + "GNOME on Wayland (gnome-shell --headless, spanned composite)"
        self.rows.append(Row(gnome_what + ": wall against the X11 backend",
                             "GSettings path " + seconds(gshell), "X11 backend " + seconds(x11),
                             gshell.wall / x11.wall, "reported", float("inf")))
        self.rows.append(Row(gnome_what + ": CPU time against the X11 backend",
                             "GSettings path %.1f ms" % (gshell.cpu * 1000),
                             "X11 backend %.1f ms" % (x11.cpu * 1000), gshell.cpu / x11.cpu,
                             "reported", float("inf")))
        self.rows.append(Row(gnome_what + ": peak memory against the X11 backend",
                             "GSettings path " + mib(gshell.rss), "X11 backend " + mib(x11.rss),
                             gshell.rss / x11.rss, "reported", float("inf")))
        sway_what = what + "swaybg path (wlroots backend on headless sway)"
        self.rows.append(Row(sway_what + ": wall against the X11 backend, until swaybg has drawn",
                             "swaybg path " + seconds(swaybg), "X11 backend " + seconds(x11),
                             swaybg.wall / x11.wall, "reported", float("inf")))
        self.rows.append(Row(sway_what + ": CPU time against the X11 backend, swaybg's included",
                             "swaybg path %.1f ms" % (swaybg.cpu_with_left * 1000),
                             "X11 backend %.1f ms" % (x11.cpu * 1000),
                             swaybg.cpu_with_left / x11.cpu, "reported", float("inf")))
        self.rows.append(Row(sway_what + ": peak memory against the X11 backend, swaybg's "
                             "added", "swaybg path " + mib(swaybg.rss_with_left),
                             "X11 backend " + mib(x11.rss), swaybg.rss_with_left / x11.rss,
                             "reported", float("inf")))
        self.note("desktop step on the Wayland paths, 8K JPEG on two 1920x1080 outputs (the "
                  "X11 backend on an Xvfb of 3840x1080 with two RandR monitors): the GSettings "
                  "path's process writes the spanned composite and the settings and ends; "
                  "gnome-shell then loads that picture on its own, which is not counted (as "
                  "Xvfb's work is not for the X11 backend). The swaybg path's process checks "
                  "the picture, starts swaybg and waits until it has drawn (three idle samples "
                  "40 ms apart, then 100 ms for the compositor's frame: at least 220 ms of "
                  "waiting), then ends the swaybg of the run before; swaybg decodes the whole "
                  "picture itself. Of that path: the run's own process %.1f ms CPU and %s peak, "
                  "the swaybg it left %.1f ms CPU and %s peak. Each start waited until "
                  "gnome-shell and sway were idle. %s"
                  % (swaybg.cpu * 1000, mib(swaybg.rss), swaybg.left_cpu * 1000,
                     mib(swaybg.left_rss), shown))

    @staticmethod
    def shown_on_last_output(picture, outputs):
        """Checks that each desktop shows `picture` on its right output and kept
        the left one a plain colour; the sentence that says so."""
        import PIL.Image
        import PIL.ImageChops
        import PIL.ImageStat
        with PIL.Image.open(picture) as whole:
            want = whole.convert("RGB").resize(compositors.OUTPUT, PIL.Image.BILINEAR)
        # Away from the edges, GNOME's top bar and its notices below it.
        middle = (100, 200, compositors.OUTPUT[0] - 100, compositors.OUTPUT[1] - 100)
        found = []
        for desktop, (left, right) in outputs.items():
            spread = max(PIL.ImageStat.Stat(left.crop(middle)).stddev)
            off = max(PIL.ImageStat.Stat(PIL.ImageChops.difference(
                right.crop(middle), want.crop(middle))).mean)
            if spread > 2 or off > 12:
                raise RuntimeError("%s did not show the picture on the last output only: left "
                                   "output's spread %.1f, right output off the picture by %.1f"
                                   % (desktop, spread, off))
            found.append("%s %.1f" % (desktop, off))
        return ("Afterwards each desktop showed the picture on its right output (mean "
                "difference per channel from the picture scaled to the output: %s) and kept "
                "its left output one colour (pixels read back: xwd, gnome-shell's screenshot, "
                "grim)." % ", ".join(found))

    # The picture check before a desktop program decodes the file itself,
    # against a full decode (inside one process, the fastest of the runs), with
    # libjpeg's own share beside it: djpeg at 1/8 against djpeg at full size.

    def picture_check(self, pictures):
        program = os.path.join(self.build, "bench", "desktop", "bench_picture_check")
        lines = subprocess.run([program, "--runs", str(self.runs)] + [p for _, p, _ in pictures],
                               check=True, capture_output=True, text=True).stdout.splitlines()
        env = {"PATH": "/usr/bin:/bin"}
        for (label, path, size), line in zip(pictures, lines[1:]):
            check, screen, full = (float(v) for v in line.split()[1:4])
            got = measure.alternate([
                measure.Side(scale, ["djpeg", "-scale", scale, "-outfile", os.devnull, path], env)
                for scale in ("1/8", "8/8")], self.runs)
            what = "picture check, %s JPEG (%dx%d, %.1f MB)" % (label, *size,
                                                               os.path.getsize(path) / 1e6)
            self.rows.append(Row(what + ": against a full decode", "check %.1f ms" % check,
                                 "full decode %.1f ms" % full, check / full, "at most 0.2", 0.2))
            self.note("picture check %s JPEG: the decode that covers 1920x1080 takes %.1f ms "
                      "(the check %.2f of it); libjpeg's own 1/8 decode against its full one, "
                      "whole djpeg processes: %s against %s, %.2f (a 1/8 decode still reads "
                      "and entropy-decodes every coded byte; it saves the inverse transforms, "
                      "the upsampling and the colour conversion)."
                      % (label, screen, check / screen, seconds(got["1/8"]), seconds(got["8/8"]),
                         got["1/8"].wall / got["8/8"].wall))

    # Results.

    def table(self):
        lines = ["| figure | ours (median) | against (median) | ratio | target | met |",
                 "|---|---|---|---|---|---|"]
        for r in self.rows:
            met = "reported" if r.limit == float("inf") else ("yes" if r.met else "**no**")
            lines.append("| %s | %s | %s | %.2f | %s | %s |"
                         % (r.figure, r.ours, r.against, r.ratio, r.target, met))
        return "\n".join(lines)

    def write(self, path):
        cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                    if line.startswith("model name")), "unknown CPU")
        text = ["# Benchmarks", "",
                "Measured by `bench/run` on %s: %d cores (`nproc`), %s, Linux %s, Xvfb %s. "
                "Each figure is the median of %d runs of whole processes after one warm-up, "
                "the sides alternating (A B A B); instruction counts are from "
                "`valgrind --tool=callgrind`. Ratios are ours over theirs, except throughput "
                "(theirs over ours, the higher the better)."
                % (datetime.date.today().isoformat(), os.cpu_count(), cpu, platform.release(),
                   SCREEN.rsplit("x", 1)[0], self.runs),
                "",
                "The Wayland figures ran %s. The machine is shared: the load average "
                "(1, 5, 15 minutes) was %s at the start and %s at the end."
                % (programs(), loads(self.load), loads(os.getloadavg())),
                "", self.table(), "", "## Notes", ""]
        text += ["- " + n for n in self.notes]
        with open(path, "w") as f:
            f.write("\n".join(text) + "\n")


def loads(averages):
    return "%.1f, %.1f, %.1f" % averages


def programs():
    """The versions of the desktop programs the Wayland figures ran."""
    def first_line(argv):
        proc = subprocess.run(argv, capture_output=True, text=True)
        return (proc.stdout or proc.stderr).strip().splitlines()[0]
    return ", ".join([first_line(["gnome-shell", "--version"]), first_line(["sway", "--version"]),
                      first_line(["swaybg", "-v"])])


def bing_site(folder, picture):
    """A site whose archive document names `picture`, served under /th as Bing does."""
    os.makedirs(folder, exist_ok=True)
    document = os.path.join(folder, "archive.json")
    with open(document, "wb") as f:
        f.write(documents.bing_document(
            "/th?id=OHR.Bench_EN-US0123456789_UHD.jpg&rf=Bench_UHD.jpg&pid=hp"))
    return sites.Site(folder, {documents.BING_DOCUMENT: document, "/th": picture})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--only", nargs="*", default=None,
                        choices=FIGURES)
    parser.add_argument("--results", default=os.path.join(HERE, "results.md"))
    args = parser.parse_args()
    for tool in ("curl", "jq", "feh", "xwallpaper", "hsetroot", "djpeg", "valgrind", "grep",
                 "Xvfb", "convert", "openssl", "xrandr", "gnome-shell", "gdbus", "sway", "swaybg",
                 "grim"):
        if shutil.which(tool) is None:
            sys.exit("missing %s: run tools/install-deps build test bench" % tool)
    wanted = set(args.only or FIGURES)
    bench = Bench(os.path.abspath(args.build), args.runs)
    os.makedirs(WORK, exist_ok=True)

    pictures = {}
    if wanted & {"whole", "run", "desktop", "wayland", "check"}:
        desk = desktop_bench()
        folder = os.path.join(WORK, "pictures")
        desk.make_pictures(folder)
        desk.make_pictures(folder, NOISE_PICTURES)
        pictures = {name: (os.path.join(folder, name), size)
                    for name, size, _ in desk.PICTURES + NOISE_PICTURES}

    site_folder = os.path.join(WORK, "site")
    big = os.path.join(site_folder, "big.bin")
    if "download" in wanted and not (os.path.exists(big) and os.path.getsize(big) == BIG_BODY):
        os.makedirs(site_folder, exist_ok=True)
        with open(big, "wb") as f:
            for _ in range(BIG_BODY // MIB):
                f.write(os.urandom(MIB))
            f.write(os.urandom(BIG_BODY % MIB))
    site = sites.Site(site_folder, {"/big": big, "/missing": 404})
    xvfb = None
    try:
        if "download" in wanted:
            bench.download(site)
        if "startup" in wanted:
            bench.startup(site)
        if "resolve" in wanted:
            bench.resolve()
        if wanted & {"whole", "run", "desktop"}:
            xvfb = Xvfb(size=SCREEN)
        if "whole" in wanted:
            for name in ("4k.jpg", "8k.jpg"):
                picture_site = bing_site(os.path.join(WORK, "site-" + name), pictures[name][0])
                try:
                    path, size = pictures[name]
                    bench.whole_run(picture_site, name, path, size, desk.djpeg_scale(size),
                                    xvfb)
                finally:
                    picture_site.close()
        if "run" in wanted:
            routes = {"/" + name: pictures[name][0] for name, _, _ in NOISE_PICTURES}
            run_site = sites.Site(os.path.join(WORK, "site-run"), routes)
            try:
                for name, size, _ in NOISE_PICTURES:
                    bench.download_run(run_site, name, pictures[name][0],
                                       desk.djpeg_scale(size), xvfb)
            finally:
                run_site.close()
        if "desktop" in wanted:
            path, size = pictures["8k.jpg"]
            bench.desktop(path, size, xvfb, desk.djpeg_scale(size))
            other = os.path.join(WORK, "pictures", "8k-other.jpg")
            if not os.path.exists(other):
                shutil.copyfile(path, other)
            bench.spanned(path, size, other)
        if "wayland" in wanted:
            bench.wayland_paths(*pictures["8k.jpg"])
        if "check" in wanted:
            bench.picture_check([("8K", *pictures["8k.jpg"]), ("4K", *pictures["4k.jpg"])])
    finally:
        if xvfb:
            xvfb.close()
        site.close()
    print("\n" + bench.table())
    bench.write(args.results)
    print("\nwrote " + args.results)


if __name__ == "__main__":
    main()
