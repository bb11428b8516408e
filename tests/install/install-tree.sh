#!/usr/bin/env bash
# What `make install` (cmake --install underneath) puts in place, checked in a scratch DESTDIR
# under a PREFIX of its own: the exact list of files, the program stripped, the desktop entry and
# metainfo through their own validators, the icon sizes, the installed program answering --help
# and --version with no display at all, and `make uninstall` taking everything away again, the
# folders that the installation made included, and none that was there before.
#   install-tree.sh BUILD SOURCE VERSION
set -euo pipefail
build=$1
source=$2
version=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=/opt/siteherd
root="$scratch$prefix"
# A folder that was there before, as bin is in /usr/local.
mkdir -p "$root/bin"
make -s -C "$source" install BUILD="$build" PREFIX="$prefix" DESTDIR="$scratch" >/dev/null

id=example.siteherd.Siteherd
expected=$(sort <<EOF
bin/siteherd
share/applications/$id.desktop
share/doc/siteherd/copyright
share/icons/hicolor/16x16/apps/$id.png
share/icons/hicolor/22x22/apps/$id.png
share/icons/hicolor/24x24/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/siteherd.1.gz
share/metainfo/$id.metainfo.xml
share/siteherd/SITEHERD.INI
share/siteherd/installed-folders
share/siteherd/Timeout.wav
share/siteherd/jip.wav
share/siteherd/jipie.wav
share/siteherd/ohoh.wav
EOF
)
installed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  fail "the installed files differ from the list above (< expected, > installed)"
fi
[ -x "$root/bin/siteherd" ] || fail "bin/siteherd is not executable"
# Stripped as `cmake --install --strip` strips: no symbol table, no debug information.
if readelf -S --wide "$root/bin/siteherd" | grep -E ' \.(symtab|debug_[a-z]+) '; then
  fail "the installed program is not stripped"
fi

# The desktop entry and metainfo, checked by the tools that desktops and software centres use.
# The metainfo validator must not go on the network.
desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >"$scratch/appstream.txt" \
  || { cat "$scratch/appstream.txt" >&2; fail "appstreamcli validate"; }
grep -q "^Exec=siteherd --user-folder$" "$root/share/applications/$id.desktop" \
  || fail "the desktop entry does not start the program in the user's folder"
grep -q "^Icon=$id$" "$root/share/applications/$id.desktop" || fail "the desktop entry's Icon"
grep -q "<release version=\"$version\"" "$root/share/metainfo/$id.metainfo.xml" \
  || fail "the metainfo's release is not $version"
zgrep -q "\"Siteherd $version\"" "$root/share/man/man1/siteherd.1.gz" || fail "the man page's version"

# A PNG's size is in its header: width and height, four bytes each, from byte 16.
for size in 16 22 24 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" \
    | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$width $height" = "$size $size" ] || fail "$png is $width x $height"
done

# The installed program answers on the terminal where there is no display and no platform
# chosen: it must not even try to reach a window system.
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/siteherd" --version) \
  || fail "--version ended with $?"
[ "$answer" = "Siteherd $version" ] || fail "--version printed '$answer'"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/siteherd" --help) \
  || fail "--help ended with $?"
grep -q -- "--user-folder" <<<"$help" || fail "--help does not name --user-folder"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/siteherd" --bogus 2>/dev/null \
  || status=$?
[ "$status" = 2 ] || fail "a bad option ended with $status instead of 2"

# Uninstalling removes every file and Siteherd's own folder; a file of someone else's beside
# them stays.
touch "$root/share/applications/other.desktop"
make -s -C "$source" uninstall BUILD="$build" PREFIX="$prefix" DESTDIR="$scratch" >/dev/null
left=$(cd "$root" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$left" = "bin share share/applications share/applications/other.desktop " ] \
  || fail "uninstall left: $left"

# Into a prefix of its own, installed twice over: uninstalling leaves not even the prefix.
fresh="$scratch/fresh"
for _ in 1 2; do
  make -s -C "$source" install BUILD="$build" PREFIX="$prefix" DESTDIR="$fresh" >/dev/null
done
make -s -C "$source" uninstall BUILD="$build" PREFIX="$prefix" DESTDIR="$fresh" >/dev/null
[ ! -e "$fresh$prefix" ] || fail "uninstall left $(cd "$fresh$prefix" && find . -mindepth 1)"
echo "installed and uninstalled $(wc -l <<<"$expected") files"
