"""Timing whole processes side by side, and counting instructions under callgrind."""

import dataclasses
import os
import re
import statistics
import subprocess
import tempfile


@dataclasses.dataclass
class Sample:
    wall: float  # seconds from start to reaped exit
    cpu: float   # user + system seconds, waited-for descendants included
    rss: int     # peak resident KiB of the process or its largest descendant
    # CPU seconds and peak KiB of a process the command started and left
    # running, which wait4 does not count (see Side.left_running)
    left_cpu: float = 0.0
    left_rss: int = 0


@dataclasses.dataclass
class Side:
    """One contender: a command line, its environment, and a step run before
    each start that is not timed (clearing what the last run left)."""
    label: str
    argv: list
    env: dict
    prepare: object = None
    cwd: str = None
    # Seconds per unit of the number the command prints last on its standard
    # output, when it times itself; its wall time is then that number (CPU
    # time and memory are not taken).
    reports: float = None
    # Called after each timed start: (CPU seconds, peak KiB) of a process the
    # command left running to do its work (swaybg drawing the picture).
    left_running: object = None


LAUNCHER = None  # the path of bench_launch, set by the caller


def run_once(side):
    """Times one start of `side` through bench_launch; raises when it exits
    with another status than 0."""
    if side.prepare:
        side.prepare()
    if side.reports is not None:
        proc = subprocess.run(side.argv, env=side.env, cwd=side.cwd, stdin=subprocess.DEVNULL,
                              capture_output=True)
        if proc.returncode != 0 or not proc.stdout.split():
            raise RuntimeError("%s failed (%d): %s" % (side.label, proc.returncode,
                                                       proc.stderr.decode(errors="replace")))
        return Sample(float(proc.stdout.split()[-1]) * side.reports, 0.0, 0)
    proc = subprocess.run([LAUNCHER, *side.argv], env=side.env, cwd=side.cwd,
                          stdin=subprocess.DEVNULL, capture_output=True)
    fields = proc.stdout.split()
    if proc.returncode != 0 or len(fields) != 4 or fields[3] != b"0":
        raise RuntimeError("%s failed (%s): %s" % (side.label, b" ".join(fields).decode(),
                                                   proc.stderr.decode(errors="replace")[-2000:]))
    sample = Sample(float(fields[0]), float(fields[1]), int(fields[2]))
    if side.left_running:
        sample.left_cpu, sample.left_rss = side.left_running()
    return sample


@dataclasses.dataclass
class Medians:
    wall: float
    cpu: float
    rss: int
    runs: int
    left_cpu: float = 0.0
    left_rss: int = 0
    # The median of each run's own CPU time plus that of what it left running,
    # and of its peak plus that one's
    cpu_with_left: float = 0.0
    rss_with_left: int = 0


def alternate(sides, runs, warmup=1):
    """Runs every side `warmup` times untimed, then `runs` rounds in which each
    side runs once in turn (A B A B ...), so drift of the machine reaches all
    alike. Returns the medians of each side, by label."""
    for _ in range(warmup):
        for side in sides:
            run_once(side)
    samples = {side.label: [] for side in sides}
    for _ in range(runs):
        for side in sides:
            samples[side.label].append(run_once(side))
    return {label: Medians(statistics.median(s.wall for s in got),
                           statistics.median(s.cpu for s in got),
                           int(statistics.median(s.rss for s in got)), len(got),
                           statistics.median(s.left_cpu for s in got),
                           int(statistics.median(s.left_rss for s in got)),
                           statistics.median(s.cpu + s.left_cpu for s in got),
                           int(statistics.median(s.rss + s.left_rss for s in got)))
            for label, got in samples.items()}


def instructions(argv, toggle=None, env=None):
    """Instructions executed by one run of `argv` under callgrind; with
    `toggle`, only those inside the functions it names (a callgrind pattern).
    Output goes to a file, not /dev/null: grep stops at the first match when
    it sees its output discarded."""
    out = "/tmp/bench-callgrind.%d.out" % os.getpid()
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
    if toggle:
        command.append("--toggle-collect=" + toggle)
    with tempfile.TemporaryFile() as sink:
        subprocess.run(command + list(argv), check=True, stdout=sink,
                       stderr=subprocess.DEVNULL, env=env)
    try:
        with open(out) as f:
            totals = re.search(r"^summary: (\d+)", f.read(), re.M)
    finally:
        os.remove(out)
    return int(totals.group(1))
