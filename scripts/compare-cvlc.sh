#!/usr/bin/env bash
# Plays the real terminal from its cache for a while, then cvlc on the same
# files for as long, one after the other, and prints the CPU seconds and the
# peak memory of both with their ratios, and the time from process start to
# the first audio. Both write their audio with libvlc's file output
# (--aout=afile), which runs in real time and shows when sound first came.
#
# Usage: scripts/compare-cvlc.sh [build folder] [seconds] [rounds]
#                                                  (build/, 60 s, 1 round)
# Rounds alternate the two, so a drift of the machine's load falls on both;
# CPU seconds are summed over the rounds, RSS is the peak of all.
# While cvlc plays, wake_floor wakes as the terminal's play step and heartbeat
# do, with no work: what those wake-ups alone cost, the floor of the ratio.
# Needs KOVAVIDEO, cloudsim and wake_floor built in the build folder, cvlc
# (vlc-bin), sox and ImageMagick (the demo media).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KOVA_SAY=compare
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
rounds=${3:-1}
[[ -x $build/bin/KOVAVIDEO && -x $build/bin/cloudsim && -x $build/bin/wake_floor ]] ||
  die "build them first: ninja -C $build KOVAVIDEO cloudsim wake_floor"
command -v cvlc >/dev/null || die "cvlc is missing (Debian package vlc-bin)"

run=$(mktemp -d /tmp/kova-compare.XXXXXX)
chmod 755 "$run"
mkdir -p "$run/term" "$run/lock" "$run/cvlc"
# cvlc runs as nobody when this script runs as root (vlc refuses root).
chmod 777 "$run/cvlc"
pids=()
stop() {
  trap - INT TERM EXIT
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  [[ -n ${KEEP:-} ]] || rm -rf "$run"
}
trap stop INT TERM EXIT

say "making the demo media"
quietly "making the demo media" "$run/media.log" "$root/scripts/make-demo-media.sh" "$run/media"
start_cloudsim "$build/bin/cloudsim" "$run/media" "$run"
pids+=("$SIM_PID")
write_enrolled_terminal "$run/term" "$SIM_PORT"
echo -n 100 >"$run/term/Ver.ini"
echo '{ "playmode": 1 }' >"$run/term/Config.ini"

export KOVA_APP_DIR="$run/term/" KOVA_LOCK_DIR="$run/lock" KOVA_CLOCK_SET=0
export XDG_CONFIG_HOME="$run/config" QT_QPA_PLATFORM=offscreen
files=(song1.mp3 song2.mp3 song3.mp3 ad1.mp3 ad2.mp3)
cache=$run/term/KOVAVideo

cached() {
  local f
  for f in "${files[@]}"; do
    [[ -f $cache/$f ]] && (($(stat -c %s "$cache/$f") == $(stat -c %s "$run/media/$f"))) || return 1
  done
}

ticks=$(getconf CLK_TCK)
# utime + stime of a process in seconds.
cpu_seconds() {
  awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "/proc/$1/stat"
}
peak_rss_mb() {
  awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}
# CPU seconds per thread name, most first: whose the difference is. Threads
# that ended before the measurement are not listed.
thread_cpu() {
  local f
  for f in /proc/"$1"/task/*/stat; do
    awk -v t="$ticks" '{ n = $0; sub(/^[^(]*\(/, "", n); sub(/\) .*$/, "", n)
      sub(/^.*\) /, ""); print n "\t" ($12 + $13) / t }' "$f" 2>/dev/null || true
  done | awk -F'\t' '{ s[$1] += $2 } END { for (n in s) printf "%8.2f  %s\n", s[n], n }' |
    sort -rn
}
# Microseconds, without a process of its own.
now_us() { echo "${EPOCHREALTIME/./}"; }

# Runs "$@" for the measured time; sets START_S (to the first audio in its
# file), CPU_S, PLAY_CPU_S (after the first audio) and RSS_MB.
measure() {  # audio file, command...
  local audio=$1 log
  shift
  log=$run/$(basename "$audio").log
  local t0 cpu_first=0 end
  t0=$(now_us)
  end=$((t0 + seconds * 1000000))
  "$@" >"$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  START_S=""
  while (($(now_us) < end)); do
    kill -0 "$pid" 2>/dev/null || die "$1 ended early (log: $log)"
    if [[ -n $START_S ]]; then
      sleep 0.5  # little of this script's own load on the machine meanwhile
    elif [[ -f $audio ]] && (($(stat -c %s "$audio") > 44)); then
      START_S=$(awk -v a="$(now_us)" -v b="$t0" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')
      cpu_first=$(cpu_seconds "$pid")
    else
      sleep 0.01
    fi
  done
  CPU_S=$(cpu_seconds "$pid")
  RSS_MB=$(peak_rss_mb "$pid")
  thread_cpu "$pid" >"$log.threads"
  PLAY_CPU_S=$(awk -v a="$CPU_S" -v b="$cpu_first" 'BEGIN { printf "%.2f", a - b }')
  stop_pid "$pid"
  [[ -n $START_S ]] || die "no audio from $1 in $seconds s"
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

cp "${files[@]/#/$cache/}" "$run/cvlc/"
chmod 644 "$run/cvlc/"*.mp3
as_user=()
((EUID != 0)) || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
t_start=0 t_cpu=0 t_play=0 t_rss=0 c_start=0 c_cpu=0 c_play=0 c_rss=0 w_cpu=0
for ((r = 1; r <= rounds; r++)); do
  say "round $r of $rounds: the terminal from its cache for $seconds s"
  export KOVA_VLC_ARGS="--aout=afile --audiofile-file=$run/term-audio-$r.wav"
  measure "$run/term-audio-$r.wav" "$build/bin/KOVAVIDEO"
  unset KOVA_VLC_ARGS
  t_start=$(add "$t_start" "$START_S") t_cpu=$(add "$t_cpu" "$CPU_S")
  t_play=$(add "$t_play" "$PLAY_CPU_S") t_rss=$(larger "$t_rss" "$RSS_MB")
  round_play=$PLAY_CPU_S last_cpu=$CPU_S

  say "round $r of $rounds: cvlc on the same files for $seconds s"
  "$build/bin/wake_floor" "$seconds" >"$run/floor-$r.txt" &
  floor=$!
  pids+=("$floor")
  measure "$run/cvlc/cvlc-audio-$r.wav" "${as_user[@]}" cvlc --loop --no-video --aout=afile \
    --audiofile-file="$run/cvlc/cvlc-audio-$r.wav" "${files[@]/#/$run/cvlc/}"
  c_start=$(add "$c_start" "$START_S") c_cpu=$(add "$c_cpu" "$CPU_S")
  c_play=$(add "$c_play" "$PLAY_CPU_S") c_rss=$(larger "$c_rss" "$RSS_MB")
  wait "$floor"
  w_cpu=$(add "$w_cpu" "$(cat "$run/floor-$r.txt")")
  say "round $r: CPU seconds after the first audio $round_play against $PLAY_CPU_S," \
    "ratio $(ratio "$round_play" "$PLAY_CPU_S")"
done
# Start times as the mean of the rounds.
t_start=$(ratio "$t_start" "$rounds") c_start=$(ratio "$c_start" "$rounds")

printf '\n%-34s %10s %10s %8s\n' "$rounds x $seconds s each, --aout=afile" KOVAVIDEO cvlc ratio
printf '%-34s %10s %10s %8s\n' "CPU seconds, whole run" "$t_cpu" "$c_cpu" "$(ratio "$t_cpu" "$c_cpu")"
printf '%-34s %10s %10s %8s\n' "CPU seconds after the first audio" "$t_play" "$c_play" \
  "$(ratio "$t_play" "$c_play")"
# The ratio the terminal would have if its wake-ups did nothing.
printf '%-34s %10s %10s %8s\n' "CPU seconds of the wake-ups alone" "$w_cpu" "" \
  "$(ratio "$(add "$c_play" "$w_cpu")" "$c_play")"
printf '%-34s %10s %10s %8s\n' "peak RSS MB (VmHWM)" "$t_rss" "$c_rss" "$(ratio "$t_rss" "$c_rss")"
printf '%-34s %10s %10s %8s\n' "start to first audio, s" "$t_start" "$c_start" \
  "$(ratio "$t_start" "$c_start")"

# Ended threads (each item's decoder, say) count in the total only.
threads() {  # name, total CPU seconds, thread file
  printf '\nCPU seconds by thread, %s (live at the end):\n' "$1"
  cat "$3"
  awk -v t="$2" '{ s += $1 } END { printf "%8.2f  (threads that ended)\n", t - s }' "$3"
}
# Of the last round.
threads KOVAVIDEO "$last_cpu" "$run/term-audio-$rounds.wav.log.threads"
threads cvlc "$CPU_S" "$run/cvlc-audio-$rounds.wav.log.threads"
