"""The loopback site the benchmarks download from, and a home folder for the agent."""

import json
import os
import plistlib
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Site:
    """bench_server.py serving `routes` (target -> file path or status) from
    127.0.0.1 over HTTP and HTTPS on one port; stopped by its PID."""

    def __init__(self, folder, routes):
        os.makedirs(folder, exist_ok=True)
        table = {target: ({"file": value} if isinstance(value, str) else {"status": value})
                 for target, value in routes.items()}
        route_file = os.path.join(folder, "routes.json")
        with open(route_file, "w") as f:
            json.dump(table, f)
        self._proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "bench_server.py"), route_file, folder],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        port = self._proc.stdout.readline().decode().strip()
        self.ca_bundle = self._proc.stdout.readline().decode().strip()
        if not port:
            self.close()
            sys.exit("the benchmark server did not start")
        self.host = "127.0.0.1:" + port

    def url(self, target, tls=False):
        return "%s://%s%s" % ("https" if tls else "http", self.host, target)

    def close(self):
        if self._proc.poll() is None:
            self._proc.kill()
        self._proc.wait()
        self._proc.stdout.close()


class Home:
    """A user's home folder for the agent: XDG folders, Pictures in "Pics",
    and a settings file (retries off unless given)."""

    def __init__(self, folder, **settings):
        shutil.rmtree(folder, ignore_errors=True)
        self.folder = folder
        self.config = os.path.join(folder, ".config")
        self.state = os.path.join(folder, ".local", "state")
        self.downloads = os.path.join(folder, "Pics", "Mureval")
        os.makedirs(os.path.join(self.config, "mureval"))
        os.makedirs(self.state)
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Pics"\n')
        settings.setdefault("RetryWhenNetworkDown", False)
        settings.setdefault("RetryCount", 0)
        settings.setdefault("RetryInterval", 0)
        with open(os.path.join(self.config, "mureval", "com.mureval.plist"), "wb") as f:
            plistlib.dump(settings, f, fmt=plistlib.FMT_XML)

    def env(self, site, **extra):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.folder,
            "XDG_CONFIG_HOME": self.config,
            "XDG_STATE_HOME": self.state,
            "TZ": "UTC",
            "LANG": "C.UTF-8",
            "CURL_CA_BUNDLE": site.ca_bundle,
            "MUREVAL_BING_HOST": site.host,
            "MUREVAL_NATGEO_HOST": site.host,
            "MUREVAL_REDDIT_HOST": site.host,
        }
        env.update(extra)
        return env

    def clear_downloads(self):
        """Removes the files earlier runs stored; the folder stays, as it
        does between a user's runs."""
        if os.path.isdir(self.downloads):
            for name in os.listdir(self.downloads):
                os.remove(os.path.join(self.downloads, name))
