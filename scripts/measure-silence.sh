#!/usr/bin/env bash
# The silences a shop hears around a start and a crash, on the real programs:
#  - start to first sound: KOVAVIDEO enrolled, its cache warm, with the
#    service reachable and with it unreachable (the servers on a dead port),
#    against cvlc on the same file in the same run, rounds taking turns;
#  - crash to sound: kill -9 of a playing terminal with Wakewatch watching
#    (the package's period, 10 s), to the first sound of the terminal it
#    starts again.
# Sound is the first audio libvlc's file output writes (--aout=afile). It
# prints the medians (and every run) and their ratios to cvlc's start.
#
# Usage: scripts/measure-silence.sh [build folder] [start rounds] [kills]
#                                                    (build/, 5 rounds, 10 kills)
# Needs KOVAVIDEO, Wakewatch and cloudsim built in the build folder, cvlc
# (vlc-bin), sox and ImageMagick (the demo media). KEEP=1 keeps the run folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KOVA_SAY=silence
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
kills=${3:-10}
for program in KOVAVIDEO Wakewatch cloudsim; do
  [[ -x $build/bin/$program ]] || die "build it first: cmake --build $build --target $program"
done
command -v cvlc >/dev/null || die "cvlc is missing (Debian package vlc-bin)"

run=$(mktemp -d /tmp/kova-silence.XXXXXX)
chmod 755 "$run"
term=$run/term
mkdir -p "$term" "$run/lock" "$run/cvlc"
chmod 777 "$run/cvlc"  # cvlc runs as nobody when this script runs as root
pids=()
stop() {
  trap - INT TERM EXIT
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  for pid in $(terminals); do kill -KILL "$pid" 2>/dev/null || true; done
  [[ -n ${KEEP:-} ]] || rm -rf "$run"
}
trap stop INT TERM EXIT

# Our terminals: KOVAVIDEO processes working in this run's program folder
# (other runs on the machine have their own).
terminals() {
  local pid
  for pid in $(pgrep -x KOVAVIDEO || true); do
    [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == "$term" ]] && echo "$pid"
  done
  return 0
}

say "making the demo media"
quietly "making the demo media" "$run/media.log" "$root/scripts/make-demo-media.sh" "$run/media"
start_cloudsim "$build/bin/cloudsim" "$run/media" "$run"
pids+=("$SIM_PID")
write_enrolled_terminal "$term" "$SIM_PORT"
cp "$term/Server.ini" "$run/Server.reachable"
write_enrolled_terminal "$run" 1  # nothing listens on port 1
cp "$run/Server.ini" "$run/Server.unreachable"
echo -n 100 >"$term/Ver.ini"
echo '{ "playmode": 1 }' >"$term/Config.ini"
# The watchdog finds and starts the terminal in its own program folder.
ln -s "$build/bin/KOVAVIDEO" "$term/KOVAVIDEO"
ln -s "$build/bin/Wakewatch" "$term/Wakewatch"

export KOVA_APP_DIR="$term/" KOVA_LOCK_DIR="$run/lock" KOVA_CLOCK_SET=0
export XDG_CONFIG_HOME="$run/config" QT_QPA_PLATFORM=offscreen
cache=$term/KOVAVideo
now_us() { echo "${EPOCHREALTIME/./}"; }
since() { awk -v a="$(now_us)" -v b="$1" 'BEGIN { printf "%.3f", (a - b) / 1e6 }'; }
has_audio() { [[ -f $1 ]] && (($(stat -c %s "$1") > 44)); }

files=(song1.mp3 song2.mp3 song3.mp3 ad1.mp3 ad2.mp3)
cached() {
  local f
  for f in "${files[@]}"; do
    [[ -f $cache/$f ]] && (($(stat -c %s "$cache/$f") == $(stat -c %s "$run/media/$f"))) || return 1
  done
}
say "filling the terminal's cache"
"$build/bin/KOVAVIDEO" >"$run/fill.log" 2>&1 &
fill=$!
pids+=("$fill")
for _ in $(seq 600); do
  cached && break
  kill -0 "$fill" 2>/dev/null || die "KOVAVIDEO ended (log: $run/fill.log)"
  sleep 0.2
done
cached || die "the cache did not fill in 120 s"
stop_pid "$fill"
# The plan's first item, which the terminal starts with.
cp "$cache/song1.mp3" "$run/cvlc/song1.mp3"
chmod 644 "$run/cvlc/song1.mp3"
as_user=()
((EUID != 0)) || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# Seconds from the start of "$@" to the first audio in the file; the program
# is stopped then.
start_to_sound() {  # audio file, command...
  local audio=$1 t0 pid i
  shift
  rm -f "$audio"
  t0=$(now_us)
  "$@" >>"$run/starts.log" 2>&1 &
  pid=$!
  for ((i = 0; i < 3000; i++)); do
    has_audio "$audio" && break
    kill -0 "$pid" 2>/dev/null || die "$1 ended before any sound (log: $run/starts.log)"
    sleep 0.005
  done
  has_audio "$audio" || die "no sound from $1 in 15 s"
  since "$t0"
  stop_pid "$pid"
}

reachable=() unreachable=() reference=()
for ((r = 1; r <= rounds; r++)); do
  cp "$run/Server.reachable" "$term/Server.ini"
  reachable+=("$(start_to_sound "$run/term.wav" env \
    KOVA_VLC_ARGS="--aout=afile --audiofile-file=$run/term.wav" "$build/bin/KOVAVIDEO")")
  cp "$run/Server.unreachable" "$term/Server.ini"
  unreachable+=("$(start_to_sound "$run/term.wav" env \
    KOVA_VLC_ARGS="--aout=afile --audiofile-file=$run/term.wav" "$build/bin/KOVAVIDEO")")
  reference+=("$(start_to_sound "$run/cvlc/cvlc.wav" "${as_user[@]}" cvlc --no-video \
    --aout=afile --audiofile-file="$run/cvlc/cvlc.wav" "$run/cvlc/song1.mp3")")
  say "round $r: terminal ${reachable[-1]} s (service unreachable ${unreachable[-1]} s)," \
    "cvlc ${reference[-1]} s"
done
cp "$run/Server.reachable" "$term/Server.ini"

say "crash to sound: $kills kills of a playing terminal with the watchdog on"
echo '{ "playmode": 1, "DaemonProcess": { "open": true, "spacetime": 10 } }' >"$term/Config.ini"
export KOVA_VLC_ARGS="--aout=afile --audiofile-file=$run/crash.wav"
rm -f "$run/crash.wav"
"$term/Wakewatch" >"$run/wakewatch.log" 2>&1 &
pids+=("$!")
crashes=()
for ((k = 1; k <= kills; k++)); do
  for _ in $(seq 3000); do
    has_audio "$run/crash.wav" && break
    sleep 0.01
  done
  has_audio "$run/crash.wav" || die "no sound from the terminal the watchdog started"
  # Alive for more than a period: its end is a crash, not a crash loop.
  sleep 11
  victim=$(terminals | head -n 1)
  [[ -n $victim ]] || die "no terminal to kill"
  rm -f "$run/crash.wav"  # the victim writes on into the unlinked file
  t0=$(now_us)
  kill -KILL "$victim"
  for _ in $(seq 3000); do
    has_audio "$run/crash.wav" && break
    sleep 0.005
  done
  has_audio "$run/crash.wav" || die "no sound within 15 s of kill $k"
  crashes+=("$(since "$t0")")
  say "kill $k: sound again after ${crashes[-1]} s"
done
unset KOVA_VLC_ARGS

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
ref=$(median "${reference[@]}")
row() {  # label, target, values...
  local label=$1 target=$2 m
  shift 2
  m=$(median "$@")
  printf '%-38s %8s %8s %8s   %s\n' "$label" "$m" "$(ratio "$m" "$ref")" "$target" "$*"
}
printf '\n%-38s %8s %8s %8s   %s\n' "silence, s (medians)" median "x cvlc" target "runs"
row "cvlc start to first sound" "" "${reference[@]}"
row "start to first sound, service reachable" "1.0" "${reachable[@]}"
row "start to first sound, no service" "1.0" "${unreachable[@]}"
row "kill -9 to sound, watchdog on" "3.0" "${crashes[@]}"
