#!/usr/bin/env bash
# The Debian package of this build tree, made by CPack as `make package` makes it: lintian finds
# nothing to warn of, the desktop entry and metainfo in it pass their own validators, its
# dependencies name the Qt 6 (with its SQLite driver and Charts) and SDL2 runtime packages,
# `dpkg -i` installs it on this machine, the installed program answers --version, and `dpkg -r`
# takes every file away again. Installing a package needs root and dpkg; elsewhere the test checks
# the package and says that it skipped the rest. A machine that already has a siteherd package or
# program in /usr is left alone (skipped too): the test would replace it.
#   debian-package.sh BUILD VERSION
set -euo pipefail
build=$1
version=$2
skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in dpkg dpkg-deb dpkg-shlibdeps cpack flock lintian; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup installs dpkg-dev, lintian)"
done

scratch=$(mktemp -d)
installed_by_us=no
cleanup() {
  if [ "$installed_by_us" = yes ]; then
    dpkg -r siteherd >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.txt" 2>&1 \
  || { cat "$scratch/cpack.txt" >&2; fail "cpack"; }
deb=$(find "$scratch" -maxdepth 1 -name "siteherd_${version}-*_*.deb")
[ -f "$deb" ] || fail "no siteherd_${version}-*_*.deb: $(ls "$scratch")"

# What Debian's own checker says: errors and warnings are what a Debian maintainer would mend
# (informational notes are left to lintian -I). It exits with 1 for errors and 2 when it could not
# check, and complains on standard error of running as root.
status=0
lintian "$deb" >"$scratch/lintian.txt" 2>"$scratch/lintian-stderr.txt" || status=$?
if grep -E '^[EW]: ' "$scratch/lintian.txt" >&2 || [ "$status" -gt 1 ]; then
  cat "$scratch/lintian-stderr.txt" >&2
  fail "lintian found errors or warnings, or could not check the package (exit $status)"
fi

# The package's own desktop entry and metainfo, through the validators that desktops and software
# centres use (without the network, which a test must not need).
dpkg-deb -x "$deb" "$scratch/contents"
id=example.siteherd.Siteherd
desktop-file-validate "$scratch/contents/usr/share/applications/$id.desktop" \
  || fail "desktop-file-validate"
appstreamcli validate --no-net "$scratch/contents/usr/share/metainfo/$id.metainfo.xml" \
  >"$scratch/appstream.txt" || { cat "$scratch/appstream.txt" >&2; fail "appstreamcli validate"; }
zcat "$scratch/contents/usr/share/doc/siteherd/changelog.Debian.gz" | sed -n 1p \
  | grep -qF "siteherd ($(dpkg-deb -f "$deb" Version))" || fail "the changelog's version"

depends=$(dpkg-deb -f "$deb" Depends)
# The history's SQLite driver is loaded at run time, so the package names it itself.
for runtime in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite \
  libqt6charts6 libsdl2-2.0-0; do
  grep -qE "(^|, )$runtime( |,|$)" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done

[ "$(id -u)" -eq 0 ] || skip "the package checks out; installing it needs root"

# Only one test at a time installs the package, even across build trees on this machine.
exec 9>/tmp/siteherd-package-test.lock
flock -w 600 9 || fail "another package test holds the lock"
if dpkg-query -W -f='${Status}' siteherd 2>/dev/null | grep -q ' installed$'; then
  skip "a siteherd package is installed already; it is left alone"
fi
[ ! -e /usr/bin/siteherd ] || skip "/usr/bin/siteherd exists already; it is left alone"

# dpkg refuses at once while another dpkg or apt-get runs; wait for it a while.
installed_by_us=yes
for attempt in $(seq 60); do
  if dpkg -i "$deb" >"$scratch/dpkg.txt" 2>&1; then
    break
  fi
  if ! grep -q "locked by another process" "$scratch/dpkg.txt" || [ "$attempt" -eq 60 ]; then
    cat "$scratch/dpkg.txt" >&2
    fail "dpkg -i"
  fi
  sleep 2
done
files=$(dpkg -L siteherd | while read -r path; do [ -d "$path" ] || echo "$path"; done)
grep -qx /usr/bin/siteherd <<<"$files" || fail "the package has no /usr/bin/siteherd"
grep -qx /usr/share/applications/example.siteherd.Siteherd.desktop <<<"$files" \
  || fail "the package has no desktop entry"

answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/siteherd --version) \
  || fail "the installed program's --version ended with $?"
[ "$answer" = "Siteherd $version" ] || fail "--version printed '$answer'"

dpkg -r siteherd >"$scratch/dpkg.txt" 2>&1 || { cat "$scratch/dpkg.txt" >&2; fail "dpkg -r"; }
installed_by_us=no
status=$(dpkg-query -W -f='${Status}' siteherd 2>/dev/null || true)
case "$status" in "" | *" not-installed") ;; *) fail "after dpkg -r: $status" ;; esac
while read -r path; do
  [ ! -e "$path" ] || fail "dpkg -r left $path"
done <<<"$files"
echo "built $(basename "$deb") (Depends: $depends), installed, ran and removed it"
