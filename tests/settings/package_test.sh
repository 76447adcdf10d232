#!/usr/bin/env bash
# Builds the .deb from the build folder, unpacks it into a scratch root with
# dpkg -x and runs what it installed: mureval-settings --help and man -l.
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
[[ $depends == *libc6* && $depends == *libplist* ]] || fail "dependencies not worked out: $depends"
[[ -n $(dpkg-deb -f "$deb" Description) ]] || fail "no description"

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/mureval usr/bin/mureval-settings \
         usr/lib/systemd/user/mureval.service usr/lib/systemd/user/mureval.timer \
         usr/share/man/man1/mureval.1 usr/share/man/man1/mureval-settings.1 \
         usr/share/bash-completion/completions/mureval-settings; do
  [[ -f $root/$f ]] || fail "missing $f"
done
grep -qx "ExecStart=/usr/bin/mureval filelog" "$root/usr/lib/systemd/user/mureval.service" ||
  fail "ExecStart: $(grep ExecStart "$root/usr/lib/systemd/user/mureval.service")"

mkdir "$work/home"
help=$(HOME=$work/home XDG_CONFIG_HOME=$work/home/.config "$root/usr/bin/mureval-settings" --help) ||
  fail "--help failed"
[[ $help == "Usage: mureval-settings COMMAND"* ]] || fail "--help printed: $help"

for page in mureval mureval-settings; do
  file=$root/usr/share/man/man1/$page.1
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/man.err") || fail "man -l $page failed"
  [[ ! -s $work/man.err ]] || fail "man -l $page warned: $(cat "$work/man.err")"
  [[ $text == *NAME*"$page - "*SYNOPSIS* ]] || fail "man -l $page rendered: $text"
done
echo "package $(basename "$deb") checked"
