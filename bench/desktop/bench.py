#!/usr/bin/python3
"""The desktop step against feh, xwallpaper and hsetroot, side by side.

Builds the release driver (mureval_set_desktop), makes three test pictures
once (a 7680x4320 JPEG of about 10 MB, a 3840x2160 JPEG and a 3840x2160
PNG), starts one Xvfb of 1920x1080 and times each whole process applying
each picture, rounds interleaved so that drift hits every tool alike. Also
times a bare `djpeg -scale` decode at the reduction that covers the screen,
the floor for a JPEG. Prints medians of wall time and peak memory, then the
ratios against the targets.

    bench/desktop/bench.py [--runs N] [--build DIR] [--images DIR]
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN = (1920, 1080)

# name, size, ImageMagick arguments after the base plasma. The seed makes
# the same files every time.
PICTURES = [
    ("8k.jpg", (7680, 4320), ["-attenuate", "0.35", "+noise", "Gaussian",
                              "-quality", "92", "-sampling-factor", "4:2:0"]),
    ("4k.jpg", (3840, 2160), ["-attenuate", "0.35", "+noise", "Gaussian", "-quality", "92"]),
    ("4k.png", (3840, 2160), ["-attenuate", "0.08", "+noise", "Gaussian"]),
]


def make_pictures(folder, pictures=PICTURES):
    os.makedirs(folder, exist_ok=True)
    for name, (w, h), extra in pictures:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            continue
        print("making %s ..." % name, flush=True)
        subprocess.run(["convert", "-seed", "7", "-size", "1920x1080", "plasma:fractal",
                        "-resize", "%dx%d!" % (w, h), *extra,
                        "%s:%s.part" % (name.rsplit(".", 1)[1], path)], check=True)
        os.rename(path + ".part", path)


def build_driver(build):
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "mureval_set_desktop"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "bench", "desktop", "mureval_set_desktop")


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-noreset", "-nolisten", "tcp", "-displayfd", str(write_end),
             "-screen", "0", "%dx%dx24" % SCREEN],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 20)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def measure(argv, env):
    """Wall seconds and peak resident KiB of one whole process."""
    started = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - started
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read()
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode, err.decode(errors="replace")))
    return wall, usage.ru_maxrss


def djpeg_scale(size):
    """The largest djpeg reduction that still covers the screen."""
    for num in range(1, 9):
        if size[0] * num / 8 >= SCREEN[0] and size[1] * num / 8 >= SCREEN[1]:
            return "%d/8" % num
    return "8/8"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "desktop-bench"))
    parser.add_argument("--images", default=None)
    args = parser.parse_args()
    for tool in ("Xvfb", "feh", "xwallpaper", "hsetroot", "djpeg", "convert"):
        if shutil.which(tool) is None:
            sys.exit("missing %s: run tools/install-deps build test bench" % tool)
    images = args.images or os.path.join(args.build, "pictures")
    driver = build_driver(args.build)
    make_pictures(images)

    xvfb = Xvfb()
    env = dict(os.environ, DISPLAY=xvfb.display, MUREVAL_DESKTOP="x11")
    try:
        results = {}
        for name, size, _ in PICTURES:
            path = os.path.join(images, name)
            tools = {
                "mureval": [driver, path],
                "feh": ["feh", "--no-fehbg", "--bg-fill", path],
                "xwallpaper": ["xwallpaper", "--zoom", path],
                "hsetroot": ["hsetroot", "-cover", path],
            }
            if name.endswith(".jpg"):
                tools["djpeg floor"] = ["djpeg", "-scale", djpeg_scale(size), "-outfile",
                                        os.devnull, path]
            samples = {tool: [] for tool in tools}
            for _ in range(args.runs):
                for tool, argv in tools.items():
                    samples[tool].append(measure(argv, env))
            results[name] = {tool: (statistics.median(w for w, _ in s),
                                    statistics.median(m for _, m in s))
                             for tool, s in samples.items()}
    finally:
        xvfb.close()

    print("\nmedian of %d runs on Xvfb %dx%d (wall seconds, peak MiB)" % (args.runs, *SCREEN))
    for name, size, _ in PICTURES:
        mib = os.path.getsize(os.path.join(images, name)) / 2**20
        print("\n%s  %dx%d, %.1f MB" % (name, size[0], size[1], mib))
        for tool, (wall, rss) in results[name].items():
            print("  %-12s %6.3f s %7.1f MiB" % (tool, wall, rss / 1024))
    print("\nratios (mureval / other; lower is better)")
    for name, _, _ in PICTURES:
        r = results[name]
        wall, rss = r["mureval"]
        parts = ["%s: wall/feh %.2f, wall/xwallpaper %.2f, wall/hsetroot %.2f, memory/feh %.2f"
                 % (name, wall / r["feh"][0], wall / r["xwallpaper"][0], wall / r["hsetroot"][0],
                    rss / r["feh"][1])]
        if "djpeg floor" in r:
            parts.append("wall/djpeg floor %.2f" % (wall / r["djpeg floor"][0]))
        print("  " + ", ".join(parts))
    r = results["8k.jpg"]
    wall, rss = r["mureval"]
    checks = [("wall <= 1.25 x djpeg floor", wall / r["djpeg floor"][0], 1.25),
              ("wall <= 0.6 x feh", wall / r["feh"][0], 0.6),
              ("memory <= 0.5 x feh", rss / r["feh"][1], 0.5)]
    print("\ntargets on 8k.jpg")
    for label, ratio, limit in checks:
        print("  %-28s %.2f  %s" % (label, ratio, "met" if ratio <= limit else "MISSED"))


if __name__ == "__main__":
    main()
