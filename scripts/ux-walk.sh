#!/usr/bin/env bash
# Walks the operator's paths on a virtual screen, in both skins, against the
# simulator, and photographs each step: the play bar's state line, the play
# mark in the plan viewer, a sheet's "play all" and the way back, settings
# over a tab (no tab marked), an update check with the service and without
# it, a refused and a cancelled password, Enter and Escape, rename leading
# back to the tab, the offline mark, and the close button ending the program.
#   scripts/ux-walk.sh [BUILD] [OUT]   BUILD holds bin/KOVAVIDEO and bin/cloudsim
#                                      (default build/); OUT the pictures
#                                      (default /tmp/kova-ux-walk)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=ux-walk
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

build=${1:-$root/build}
out=${2:-/tmp/kova-ux-walk}
[[ -x $build/bin/KOVAVIDEO && -x $build/bin/cloudsim ]] ||
  die "no bin/KOVAVIDEO and bin/cloudsim in $build"
for tool in xdotool import xwininfo; do
  command -v "$tool" >/dev/null || die "needs $tool (xdotool, ImageMagick, x11-utils)"
done
mkdir -p "$out"

work=$(mktemp -d /tmp/kova-walk.XXXXXX)
pids=()
cleanup() {
  trap - EXIT INT TERM
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$root/scripts/make-demo-media.sh" "$work/media" >/dev/null
start_cloudsim "$build/bin/cloudsim" "$work/media" "$work"
pids+=("$SIM_PID")
start_display "$work"
pids+=("$XVFB_PID")
export KOVA_CLOCK_SET=0 KOVA_VLC_ARGS="--aout=adummy" XDG_CONFIG_HOME=$work/config

failures=0
check() {  # what, command...
  local what=$1
  shift
  if "$@"; then say "ok: $what"; else say "FAILED: $what"; failures=$((failures + 1)); fi
}
sim() { curl -s --max-time 5 -d "$2" "http://127.0.0.1:$SIM_CONTROL/_sim/$1" >/dev/null; }

# Design coordinates (the skin's 1280 x 720) to the window's own.
window=
scale=1
find_window() {
  window=$(xwininfo -root -tree | awk '/\("KOVAVIDEO" "KOVAVIDEO"\)/ && !/ 1x1\+/ {print $1; exit}')
  [[ -n $window ]] || return 1
  local width
  width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
  scale=$(awk -v w="$width" 'BEGIN {print w / 1280}')
}
click() {  # x y in design units
  local x y
  x=$(awk -v v="$1" -v s="$scale" 'BEGIN {printf "%d", v * s}')
  y=$(awk -v v="$2" -v s="$scale" 'BEGIN {printf "%d", v * s}')
  xdotool mousemove --window "$window" "$x" "$y" click 1
  sleep 0.6
}
key() { xdotool key "$@"; sleep 0.6; }
shot() { import -window root "$out/$skin-$1.png"; say "$out/$skin-$1.png"; }

for skin in zh en; do
  term=$work/$skin
  mkdir -p "$term/lock"
  cp -r "$root/skin/res" "$term/"
  if [[ $skin == zh ]]; then cp "$root/skin/ui.ini" "$term/"; else cp "$root/skin/en/ui.ini" "$term/"; fi
  write_enrolled_terminal "$term" "$SIM_PORT"
  echo -n 100 >"$term/Ver.ini"
  echo '{ "playmode": 1, "playandpause": true, "volumeset": true, "showclose": true,
    "RealTimeCommunication": true }' >"$term/Config.ini"
  sim faults/clear '{}'
  sim log/clear '{}'

  say "$skin: starting KOVAVIDEO"
  KOVA_APP_DIR=$term/ KOVA_LOCK_DIR=$term/lock "$build/bin/KOVAVIDEO" >"$term/console.log" 2>&1 &
  terminal=$!
  pids+=("$terminal")
  wait_for_request /api/terminal/play 60 "$terminal" || die "KOVAVIDEO did not play (log: $term/log)"
  KOVA_APP_DIR=$term/ KOVA_LOCK_DIR=$term/lock timeout 10 "$build/bin/KOVAVIDEO" >/dev/null 2>&1 || true
  sleep 3
  find_window || die "no main window on the screen"
  shot 01-playing-state-line
  click 100 124 # the plan viewer: the playing row carries the play mark
  shot 01b-plan-viewer-playing-mark
  click 100 236 # the featured sheets, the first one, "play all": the note and the way back
  sleep 2
  click 356 260
  sleep 2
  click 528 296
  sleep 2
  shot 01c-play-all-note
  click 708 296
  sleep 2
  shot 01d-back-to-the-plan
  click 100 124

  click 1158 32 # settings: no tab marked while it shows
  shot 02-settings-no-tab-marked
  click 740 188 # check for updates, the service answering
  sleep 2
  shot 03-check-up-to-date
  sim fault '{"path":"*","fault":{"refuse":true}}'
  click 740 188 # ... and the service away: the check says it failed
  sleep 3
  shot 04-check-failed

  click 540 310 # the sound device list, then the next entry: the password
  key Down Return
  sleep 1
  xdotool type --delay 50 "1234"
  key Return
  shot 05-wrong-password-told
  key Escape
  shot 06-cancelled-device-unchanged

  key Escape # settings closes: back on the tab
  shot 07-escape-back-to-tab

  click 100 566 # "No sound?", then rename over it
  click 364 32
  xdotool type --delay 50 "Walk Shop"
  sleep 0.3
  shot 08-rename-typed
  sim faults/clear '{}'
  key Return
  sleep 3
  shot 09-rename-saved-back-on-tab

  sim fault '{"path":"*","fault":{"refuse":true}}'
  sleep 12 # a status round without an answer
  shot 10-offline-mark
  sim faults/clear '{}'

  click 1246 32 # the close button ends the program
  for _ in $(seq 50); do kill -0 "$terminal" 2>/dev/null || break; sleep 0.2; done
  check "$skin: the close button ended KOVAVIDEO" bash -c "! kill -0 $terminal 2>/dev/null"
  stop_pid "$terminal"
  unset 'pids[-1]'
done
say "pictures in $out"
((failures == 0)) || die "$failures checks failed"
