#!/usr/bin/env bash
# A list kept in a folder of its own, started with the installed program: a sound that the folder
# lacks is the installed default of the same name, so the window comes up with its start jingle
# and no sound box; a sound of the folder's own is played in its place.
#   default-sounds.sh BUILD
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
defaults="$scratch/root/usr/share/siteherd"
lists="$scratch/lists"
mkdir "$lists"
printf '[Mine]\r\nURL=http://mine.example/?u=\r\n[SITES]\r\nwww.mine.example/\r\n' >"$lists/shops.ini"

# The samples of a WAV as SDL's disk driver writes them: the data after the 44-byte header that
# these sounds have (checked here, so that a changed sound cannot make the comparison meaningless).
samples_of() {
  [ "$(dd if="$1" bs=1 skip=36 count=4 status=none)" = data ] || fail "$1 has another header"
  tail -c +45 "$1" | head -c 32768
}

# The first 2 KiB of sound from the first sample that is not silence (0 in these 16-bit sounds).
# The disk driver writes silence while the device waits for its first sound, as a sound card
# plays it, and how much depends on when its thread gets the processor.
sound_in() {
  local silence
  silence=$(od -An -v -tu1 -w1 "$1" | awk '$1 != 0 { print NR - 1; exit }')
  [ -n "$silence" ] || fail "only silence in $1"
  tail -c +$((silence + 1)) "$1" | head -c 2048
}

# Whether what was heard begins with the sound of the WAV file $1.
heard_is() {
  samples_of "$1" >"$scratch/expected.raw"
  cmp -s <(sound_in "$scratch/expected.raw") <(sound_in "$scratch/heard.raw")
}

# Starts the installed program on the list, as a user would from a terminal elsewhere, and waits
# for the start jingle: the window plays it once it is up, and a sound box would come instead.
# Prints the first samples the audio device received.
start_and_listen() {
  rm -f "$scratch/audio.raw"
  (cd "$scratch" && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$scratch/audio.raw" exec "$scratch/root/usr/bin/siteherd" \
    "$lists/shops.ini") 2>"$scratch/stderr.txt" &
  program_pid=$!
  for _ in $(seq 200); do
    if [ "$(stat -c %s "$scratch/audio.raw" 2>/dev/null || echo 0)" -ge 32768 ]; then
      kill "$program_pid"
      wait "$program_pid" 2>/dev/null || true
      program_pid=
      head -c 32768 "$scratch/audio.raw"
      return 0
    fi
    kill -0 "$program_pid" 2>/dev/null || { cat "$scratch/stderr.txt" >&2; fail "it ended"; }
    sleep 0.1
  done
  cat "$scratch/stderr.txt" >&2
  fail "no jingle within 20 s: the window did not come up, or a sound box holds it"
}

start_and_listen >"$scratch/heard.raw"
[ "$(ls -A "$lists")" = shops.ini ] || fail "the list's folder changed: $(ls -A "$lists")"
heard_is "$defaults/jipie.wav" \
  || fail "what was heard is not the installed jipie.wav"

# The folder's own jingle (another sound, so that the two can be told apart) wins.
cp "$defaults/jip.wav" "$lists/jipie.wav"
start_and_listen >"$scratch/heard.raw"
heard_is "$lists/jipie.wav" \
  || fail "the folder's own jipie.wav was not the one heard"
echo "a folder without sounds played the installed jingle; a folder's own jingle won"
