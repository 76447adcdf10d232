#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the systemd user units
# with systemd-analyze, alone and with the drop-in that "enable" writes, and
# that the installed doctor finds the installed desktop module.
# Two broken copies show that the check really reads the units and drop-ins.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/usr" >/dev/null
units=$work/usr/lib/systemd/user
grep -qx "ExecStart=$work/usr/bin/mureval filelog" "$units/mureval.service" ||
  fail "ExecStart does not name the installed agent: $(grep ExecStart "$units/mureval.service")"

# systemd-analyze --user needs a runtime folder; without systemd/ in it the
# tool sees no user manager and leaves systemctl alone.
mkdir -m 700 "$work/run"
# The Documentation= pages are looked up with man, among the installed ones.
export MANPATH=$work/usr/share/man
export XDG_RUNTIME_DIR=$work/run HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$HOME"
verify() { systemd-analyze --user verify "$@" 2>&1; }

out=$(verify "$units/mureval.service" "$units/mureval.timer") || fail "verify refused the units: $out"
[[ -z $out ]] || fail "verify warned about the units: $out"

"$work/usr/bin/mureval-settings" set DownloadInterval "every 20 minutes" >/dev/null
out=$("$work/usr/bin/mureval-settings" enable 2>&1) || fail "enable failed: $out"
dropin=$XDG_CONFIG_HOME/systemd/user/mureval.timer.d/interval.conf
grep -qx "OnUnitActiveSec=20min" "$dropin" || fail "drop-in: $(cat "$dropin")"
out=$(verify "$units/mureval.service" "$units/mureval.timer") || fail "verify refused the drop-in: $out"
[[ -z $out ]] || fail "verify warned about the drop-in: $out"

# Controls: a drop-in with a bad value, and a service whose program is missing.
good=$(cat "$dropin")
printf '[Timer]\nOnUnitActiveSec=\nOnUnitActiveSec=20 fortnights\n' >"$dropin"
out=$(verify "$units/mureval.timer") && fail "verify passed a bad drop-in"
[[ $out == *interval.conf* ]] || fail "verify did not read the drop-in: $out"
printf '%s\n' "$good" >"$dropin"
mkdir "$work/broken"
sed "s|^ExecStart=.*|ExecStart=$work/missing/mureval filelog|" "$units/mureval.service" \
  >"$work/broken/mureval.service"
out=$(verify "$work/broken/mureval.service") && fail "verify passed a missing program"
[[ $out == *"$work/missing/mureval"* ]] || fail "unexpected verify output: $out"

# The installed doctor loads the installed desktop module (lib/mureval/), as
# the installed agent does: its X11 backend answers, reachable or not.
doctor=$(env -i PATH=/usr/bin:/bin HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
  XDG_STATE_HOME="$XDG_STATE_HOME" XDG_RUNTIME_DIR="$work/no-manager" MUREVAL_DESKTOP=x11 \
  DISPLAY=:4093 ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} \
  "$work/usr/bin/mureval-settings" doctor --offline 2>&1) || true
[[ $doctor == *"Desktop: the X11 root window backend (MUREVAL_DESKTOP=x11)"* &&
   $doctor != *"desktop module cannot be loaded"* ]] ||
  fail "the installed doctor did not load the installed module: $doctor"
echo "units verified"
