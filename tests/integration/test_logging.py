"""Where a run's one entry goes: the console, the two log files with
`filelog`, nowhere when the log folder is missing; and many runs appending
to one log file at the same moment."""

import os
import re
import threading
import time
import unittest

import images
from agent_runner import STAMP, AgentTestCase, DesktopTestCase, Run
from loopback_server import Route


class CustomSourceMixin:
    def serve_custom(self, route=None, config=None, folder=None):
        """Serves the custom source's image; `folder` is the DownloadsDirectory."""
        self.body = images.jpeg(16, 9, (10, 10, 10))
        self.server.set_routes({"/img": route or Route(body=self.body)})
        values = {"WallpaperSource": "Other ...", "WallpaperSourceCustomURL": self.server.url("/img")}
        if folder:
            values["DownloadsDirectory"] = folder
        self.write_settings(config=config, **values)

    def stored(self, folder):
        (name,) = os.listdir(folder)
        return os.path.join(folder, name)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()


class FileLogTest(CustomSourceMixin, DesktopTestCase):
    def test_filelog_appends_to_the_two_files_and_keeps_the_console_empty(self):
        os.makedirs(self.log_folder)
        runs, paths = [], []
        for n, env in enumerate([self.agent_env(), self.desktop_env(), self.agent_env()]):
            folder = os.path.join(self.home, "run%d" % n)
            self.serve_custom(folder=folder)
            runs.append(self.run_agent("filelog", env=env))
            paths.append(self.stored(folder))
        self.assertEqual([r.status for r in runs], [1, 0, 1])
        for run in runs:
            self.assertEqual((run.stdout, run.stderr), (b"", b""))
        window = Run(0, b"", b"", runs[0].started, runs[-1].ended)
        self.assertEntries(self.read(self.stderr_log),
                           ["Error setting wallpaper (Other ...) to %s" % paths[0],
                            "Error setting wallpaper (Other ...) to %s" % paths[2]],
                           window, console=False)
        self.assertEntries(self.read(self.stdout_log),
                           ["Downloaded and updated wallpaper (Other ...): %s" % paths[1]],
                           window, console=False)

    def test_only_the_exact_word_selects_the_files(self):
        os.makedirs(self.log_folder)
        cases = [
            (["filelog"], True),
            (["-v", "filelog", "extra"], True),
            (["filelog", "filelog"], True),
            ([], False),
            (["FILELOG"], False),
            (["--filelog"], False),
            (["filelogs"], False),
        ]
        for args, to_files in cases:
            with self.subTest(args=args):
                for log in (self.stdout_log, self.stderr_log):
                    if os.path.exists(log):
                        os.remove(log)
                folder = os.path.join(self.home, "dl-" + "-".join(args))
                self.serve_custom(folder=folder)
                run = self.run_agent(*args)
                self.assertEqual(run.status, 1)
                message = "Error setting wallpaper (Other ...) to %s" % self.stored(folder)
                if to_files:
                    self.assertConsole(run)
                    self.assertEntries(self.read(self.stderr_log), [message], run, console=False)
                    self.assertFalse(os.path.exists(self.stdout_log))
                else:
                    self.assertConsole(run, stderr=[message])
                    self.assertNoLogFiles()

    def test_missing_log_folder_loses_the_entry_but_not_the_outcome(self):
        cases = [("no desktop", self.agent_env(), 1), ("x11", self.desktop_env(), 0)]
        for name, env, status in cases:
            with self.subTest(name):
                folder = os.path.join(self.home, name)
                self.serve_custom(folder=folder)
                run = self.run_agent("filelog", env=env)
                self.assertEqual((run.status, run.stdout, run.stderr), (status, b"", b""))
                self.assertEqual(self.read(self.stored(folder)), self.body)
                self.assertFalse(os.path.exists(os.path.join(self.state, "Logs")))


class SimultaneousRunsTest(CustomSourceMixin, AgentTestCase):
    AGENTS = 20

    def test_simultaneous_runs_keep_every_entry_whole(self):
        # Twenty agents share one log folder but have their own settings and
        # downloads folder; their image answers are released together, so all
        # of them write the error log at about the same moment. The first round
        # starts without the log file, the second appends to it.
        os.makedirs(self.log_folder)
        entry = (STAMP + re.escape("Error setting wallpaper (Other ...) to ")
                 + "(" + re.escape(self.home) + r"/dl(\d+)/custom_image\d{8}_\d{6}\.png)")
        for round_ in range(2):
            with self.subTest(round=round_):
                gate = threading.Event()
                configs = [os.path.join(self.home, "cfg%d" % i) for i in range(self.AGENTS)]
                for i, config in enumerate(configs):
                    self.serve_custom(route=Route(body=images.png(4, 4, (1, 2, 3)), gate=gate),
                                      config=config, folder=os.path.join(self.home, "dl%d" % i))
                started = time.time()
                procs = [self.start_agent("filelog", env=self.agent_env(XDG_CONFIG_HOME=c))
                         for c in configs]
                try:
                    self.assertTrue(self.server.wait_for_gate(self.AGENTS, timeout=30))
                finally:
                    gate.set()
                    outputs = [p.communicate(timeout=30) for p in procs]
                window = Run(0, b"", b"", started, time.time())
                self.assertEqual([p.returncode for p in procs], [1] * self.AGENTS)
                self.assertEqual(outputs, [(b"", b"")] * self.AGENTS)

                # Whole entries only, nothing between or after them.
                text = self.read(self.stderr_log).decode()
                self.assertIsNotNone(re.fullmatch("(?:%s)*" % entry, text), text)
                entries = re.findall(entry, text)
                for stamp, path, _ in entries[len(entries) - self.AGENTS:]:
                    self.assertStampInRun(stamp, window)
                    self.assertTrue(os.path.isfile(path), path)
                agents = sorted(int(n) for _, _, n in entries)
                self.assertEqual(agents, sorted(list(range(self.AGENTS)) * (round_ + 1)))
        self.assertFalse(os.path.exists(self.stdout_log))


if __name__ == "__main__":
    unittest.main()
