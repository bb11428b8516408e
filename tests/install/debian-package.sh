#!/usr/bin/env bash
# The Debian package of this build tree, made by CPack as `make package` makes it: its
# dependencies name the Qt 6 and SDL2 runtime packages, `dpkg -i` installs it on this machine, the
# installed program answers --version, and `dpkg -r` takes every file away again. Installing a
# package needs root and dpkg; elsewhere the test says so and is skipped. A machine that already
# has a siteherd package or program in /usr is left alone (skipped too): the test would replace it.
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

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in dpkg dpkg-deb dpkg-shlibdeps cpack flock; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup installs dpkg-dev)"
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
deb=$(find "$scratch" -maxdepth 1 -name "siteherd_${version}_*.deb")
[ -f "$deb" ] || fail "no siteherd_${version}_*.deb: $(ls "$scratch")"

depends=$(dpkg-deb -f "$deb" Depends)
for runtime in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libsdl2-2.0-0; do
  grep -qE "(^|, )$runtime( |,|$)" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done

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
