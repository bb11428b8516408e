#!/usr/bin/env bash
# The start from the application menu, as its desktop entry makes it, with the installed program
# and a home folder of the test's own: the first start creates ~/Siteherd from the installed
# samples and comes up there (its window shown, its start jingle played from that folder); a later
# start comes up there again and keeps what the user changed.
#   first-launch.sh BUILD
set -euo pipefail
build=$1

scratch=$(mktemp -d)
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
samples="$scratch/root/usr/share/siteherd"
home="$scratch/home"
mkdir "$home"
command=$(sed -n 's/^Exec=//p' "$scratch/root/usr/share/applications/example.siteherd.Siteherd.desktop")
[ "$command" = "siteherd --user-folder" ] || fail "the desktop entry runs '$command'"

# Starts the program as the menu does (from the home folder) and waits until its window is up:
# only then does it play the start jingle, which SDL's disk driver writes into a file.
start_from_menu() {
  rm -f "$scratch/audio.raw"
  (cd "$home" && HOME="$home" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$scratch/audio.raw" exec "$scratch/root/usr/bin/${command% *}" \
    --user-folder) 2>"$scratch/stderr.txt" &
  program_pid=$!
  for _ in $(seq 200); do
    [ -s "$scratch/audio.raw" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || { cat "$scratch/stderr.txt" >&2; fail "it ended"; }
    sleep 0.1
  done
  cat "$scratch/stderr.txt" >&2
  fail "no window came up within 20 s"
}
stop() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

start_from_menu
[ "$(readlink "/proc/$program_pid/cwd")" = "$home/Siteherd" ] || fail "it did not start in ~/Siteherd"
for file in SITEHERD.INI jipie.wav jip.wav ohoh.wav Timeout.wav; do
  cmp -s "$samples/$file" "$home/Siteherd/$file" || fail "~/Siteherd/$file is not the sample"
done
stop

# The user makes the list their own and removes a sound; the next start changes nothing of it.
printf '[Mine]\r\nURL=http://mine.example/?u=\r\n[SITES]\r\nwww.mine.example/\r\n' \
  >"$home/Siteherd/SITEHERD.INI"
cp "$home/Siteherd/SITEHERD.INI" "$scratch/mine.ini"
rm "$home/Siteherd/Timeout.wav"
start_from_menu
[ "$(readlink "/proc/$program_pid/cwd")" = "$home/Siteherd" ] || fail "the second start is elsewhere"
stop
cmp -s "$scratch/mine.ini" "$home/Siteherd/SITEHERD.INI" || fail "the user's list was replaced"
[ ! -e "$home/Siteherd/Timeout.wav" ] || fail "a removed sound came back"
[ "$(ls -A "$home")" = Siteherd ] || fail "the home folder holds more than ~/Siteherd: $(ls -A "$home")"
echo "first start seeded ~/Siteherd; the second kept the user's changes"
