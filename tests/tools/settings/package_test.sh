#!/usr/bin/env bash
# Builds the .deb from the build folder, checks it with lintian (no tag at
# all), unpacks it into a scratch root with dpkg -x and runs what it
# installed: mureval-settings --help, man -l, the agent setting a picture
# on a private Xvfb through its desktop module, and the doctor loading it.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack failed"
debs=("$work"/package/mureval_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single .deb: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libcurl* ]] || fail "dependencies not worked out: $depends"
# The desktop module's own libraries, which the agent does not link.
[[ $depends == *libx11-6* && $depends == *libglib2.0-0* && $depends == *libjpeg* ]] ||
  fail "the desktop module's libraries are not in Depends: $depends"
[[ $depends == *ca-certificates* ]] || fail "ca-certificates is not in Depends: $depends"
[[ -n $(dpkg-deb -f "$deb" Description) ]] || fail "no description"

# Every tag lintian knows, pedantic and experimental ones included: any
# error, warning, informational or pedantic tag fails the test. A build
# without optimisation (the debug and sanitizer presets) has no
# _FORTIFY_SOURCE functions to show; the release build that tools/package
# packs is checked for that tag too.
suppress=()
if ! grep -qE '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo|MinSizeRel)$' "$build/CMakeCache.txt"; then
  suppress=(--suppress-tags hardening-no-fortify-functions)
fi
lint() { lintian --fail-on error,warning,info,pedantic -EvIL +pedantic "${suppress[@]}" --color never "$1" 2>&1; }
report=$(lint "$deb") || fail "lintian found tags:
$(grep -v '^N: ' <<<"$report")"
# strip leaves .comment in place; the install removes it from each binary.
[[ $report != *binary-has-unneeded-section* ]] || fail "a binary keeps a section Debian drops:
$(grep binary-has-unneeded-section <<<"$report")"
# Control: the same package with its man page uncompressed again.
mkdir "$work/control"
dpkg-deb -R "$deb" "$work/control/tree"
gunzip "$work/control/tree/usr/share/man/man1/mureval.1.gz"
sed -i '/usr\/share\/man\/man1\/mureval\.1\.gz/d' "$work/control/tree/DEBIAN/md5sums"
dpkg-deb -b "$work/control/tree" "$work/control/mureval.deb" >/dev/null
report=$(lint "$work/control/mureval.deb") && fail "lintian passed an uncompressed man page"
[[ $report == *"E: mureval: uncompressed-manual-page"* ]] || fail "unexpected lintian report: $report"

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/mureval usr/bin/mureval-settings usr/lib/mureval/mureval-desktop.so \
         usr/lib/mureval/mureval-desktop-x11.so \
         usr/lib/systemd/user/mureval.service usr/lib/systemd/user/mureval.timer \
         usr/share/man/man1/mureval.1.gz usr/share/man/man1/mureval-settings.1.gz \
         usr/share/bash-completion/completions/mureval-settings \
         usr/share/doc/mureval/changelog.gz usr/share/doc/mureval/copyright; do
  [[ -f $root/$f ]] || fail "missing $f"
done
# The copyright file gives the MIT licence (Expat, as the format names it)
# in the words of the LICENSE file at the top of the tree.
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
copyright=$root/usr/share/doc/mureval/copyright
grep -qx "License: Expat" "$copyright" || fail "the copyright file names no Expat licence"
grep -qx "Copyright: 2026 The mureval developers" "$copyright" || fail "copyright holder"
licence_words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
want=$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | licence_words)
got=$(sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed 's/^ \.$//' | licence_words)
[[ -n $want && $got == "$want" ]] || fail "the copyright file's licence text differs from LICENSE"
grep -qx "ExecStart=/usr/bin/mureval filelog" "$root/usr/lib/systemd/user/mureval.service" ||
  fail "ExecStart: $(grep ExecStart "$root/usr/lib/systemd/user/mureval.service")"

mkdir "$work/home"
help=$(HOME=$work/home XDG_CONFIG_HOME=$work/home/.config "$root/usr/bin/mureval-settings" --help) ||
  fail "--help failed"
[[ $help == "Usage: mureval-settings COMMAND"* ]] || fail "--help printed: $help"

for page in mureval mureval-settings; do
  file=$root/usr/share/man/man1/$page.1.gz
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/man.err") || fail "man -l $page failed"
  [[ ! -s $work/man.err ]] || fail "man -l $page warned: $(cat "$work/man.err")"
  [[ $text == *NAME*"$page - "*SYNOPSIS* ]] || fail "man -l $page rendered: $text"
done
# The unpacked agent, from a custom URL on 127.0.0.1 to the root window of a
# private Xvfb: its success entry shows that it found usr/lib/mureval/ from
# where it was started. Without the X11 module it uses the whole one; with
# both moved away, the run ends with its error entry.
run_agent() {
  /usr/bin/python3 - "$root/usr/bin/mureval" "$work/agent" "$1" <<'PYTHON'
import http.server, os, plistlib, select, struct, subprocess, sys, threading, zlib

agent, folder, want = sys.argv[1:]

def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

row = b"\x00" + b"\xfa\x96\x0a" * 16
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(row * 16)) + chunk(b"IEND", b""))

class Picture(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(png)))
        self.end_headers()
        self.wfile.write(png)
    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Picture)
threading.Thread(target=server.serve_forever, daemon=True).start()
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-noreset", "-nolisten", "tcp", "-displayfd", str(write_end),
                         "-screen", "0", "320x240x24"], pass_fds=(write_end,),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
try:
    number = b""
    while not number.endswith(b"\n"):
        if not select.select([read_end], [], [], 15)[0]:
            sys.exit("Xvfb reported no display")
        more = os.read(read_end, 16)
        if not more:
            sys.exit("Xvfb ended")
        number += more
    home = os.path.join(folder, "home")
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(config, "mureval"), exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Pics"\n')
    url = "http://127.0.0.1:%d/picture" % server.server_address[1]
    with open(os.path.join(config, "mureval", "com.mureval.plist"), "wb") as f:
        plistlib.dump({"WallpaperSource": "Other ...", "WallpaperSourceCustomURL": url,
                       "RetryCount": 0, "RetryInterval": 0}, f)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": config,
           "XDG_STATE_HOME": os.path.join(home, ".local", "state"), "TZ": "UTC",
           "DISPLAY": ":" + number.decode().strip()}
    env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS")})
    run = subprocess.run([agent], env=env, cwd=folder, capture_output=True, timeout=60)
    out = (run.stdout + run.stderr).decode(errors="replace")
    if want == "picture":
        ok = run.returncode == 0 and "Downloaded and updated wallpaper (Other ...): " in out
    else:
        ok = run.returncode == 1 and "Error setting wallpaper (Other ...) to " in out
    if not ok:
        sys.exit("want %s, got status %d: %s" % (want, run.returncode, out))
finally:
    xvfb.kill()
    xvfb.wait()
    server.shutdown()
PYTHON
}
# The unpacked doctor's desktop check, as a session naming plain X11 gets it
# (whether that display answers does not matter: only the module load does).
doctor_desktop() {
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_RUNTIME_DIR="$work/no-manager" MUREVAL_DESKTOP=x11 DISPLAY=:4093 \
    ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} \
    "$root/usr/bin/mureval-settings" doctor --offline 2>&1 | grep -A1 "Desktop:" || true
}
loaded() {
  [[ $1 == *"Desktop: the X11 root window backend (MUREVAL_DESKTOP=x11)"* &&
     $1 != *"desktop module cannot be loaded"* ]]
}
run_agent picture || fail "the installed agent did not set the picture"
out=$(doctor_desktop)
loaded "$out" || fail "the installed doctor did not load the module: $out"
mv "$root/usr/lib/mureval/mureval-desktop-x11.so" "$work/moved-x11.so"
run_agent picture || fail "the installed agent did not fall back to the whole module"
out=$(doctor_desktop)
loaded "$out" || fail "the installed doctor did not fall back to the whole module: $out"
mv "$root/usr/lib/mureval/mureval-desktop.so" "$work/moved.so"
run_agent error || fail "the installed agent without its modules did not report the error"
out=$(doctor_desktop)
[[ $out == *"but its desktop module cannot be loaded"*"fix: Reinstall the mureval package"*"$root/usr/lib/mureval."* ]] ||
  fail "the installed doctor without its modules did not say so: $out"

echo "package $(basename "$deb") checked"
