#!/usr/bin/env bash
# Photographs the real terminal in each default skin, playing against the
# simulator on a virtual screen.
#   scripts/make-screenshots.sh [BUILD]   the README's pictures at 1280 x 720:
#                                         docs/screenshots/main-zh.png, main-en.png
#   scripts/make-screenshots.sh --sizes "1920x1080 3840x2160" --out DIR [BUILD]
#                                         for a review: the main window, the ad
#                                         viewer and the settings panel in both
#                                         skins at each screen size, into DIR
# BUILD holds bin/KOVAVIDEO and bin/cloudsim (default build/, else build-demo/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=screenshots
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

sizes=
out=
while [[ $# -gt 0 ]]; do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) break ;;
  esac
done
[[ -z $sizes || -n $out ]] || die "--sizes needs --out DIR"
for size in $sizes; do
  [[ $size =~ ^[0-9]+x[0-9]+$ ]] || die "not a screen size: $size (want WIDTHxHEIGHT)"
done
build=${1:-}
if [[ -z $build ]]; then
  build=$root/build
  [[ -x $build/bin/KOVAVIDEO && -x $build/bin/cloudsim ]] || build=$root/build-demo
fi
[[ -x $build/bin/KOVAVIDEO && -x $build/bin/cloudsim ]] ||
  die "no bin/KOVAVIDEO and bin/cloudsim in $build: build them, or run scripts/run-demo.sh once"
[[ -z $sizes ]] || command -v xdotool >/dev/null || die "--sizes needs xdotool"

work=$(mktemp -d /tmp/kova-shots.XXXXXX)
pids=()
cleanup() {
  trap - EXIT INT TERM
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

say "making the demo media"
"$root/scripts/make-demo-media.sh" "$work/media" >/dev/null
say "starting the simulator"
start_cloudsim "$build/bin/cloudsim" "$work/media" "$work"
pids+=("$SIM_PID")
export KOVA_CLOCK_SET=0 KOVA_VLC_ARGS="--aout=adummy" XDG_CONFIG_HOME=$work/config

window=
scale=1
find_window() {
  window=$(xwininfo -root -tree | awk '/\("KOVAVIDEO" "KOVAVIDEO"\)/ && !/ 1x1\+/ {print $1; exit}')
  [[ -n $window ]] || return 1
  local width
  width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
  scale=$(awk -v w="$width" 'BEGIN {print w / 1280}')
}
click() {  # x y in the skin's design units (1280 x 720)
  local x y
  x=$(awk -v v="$1" -v s="$scale" 'BEGIN {printf "%d", v * s}')
  y=$(awk -v v="$2" -v s="$scale" 'BEGIN {printf "%d", v * s}')
  xdotool mousemove --window "$window" "$x" "$y" click 1
  sleep 1
}

# One skin on the screen now: starts the terminal, shows its window, runs
# "$@" with $window set, ends the terminal.
photograph() {  # skin command...
  local skin=$1 term=$work/$1-$RANDOM
  shift
  mkdir -p "$term/lock"
  cp -r "$root/skin/res" "$term/"
  if [[ $skin == zh ]]; then cp "$root/skin/ui.ini" "$term/"; else cp "$root/skin/en/ui.ini" "$term/"; fi
  write_enrolled_terminal "$term" "$SIM_PORT"
  echo -n 100 >"$term/Ver.ini"
  echo '{ "playmode": 1, "cursongplayendpush": true, "playandpause": true, "volumeset": true, "showclose": true }' \
    >"$term/Config.ini"
  curl -s --max-time 5 -d "{}" "http://127.0.0.1:$SIM_CONTROL/_sim/log/clear" >/dev/null

  say "starting KOVAVIDEO with the $skin skin"
  KOVA_APP_DIR=$term/ KOVA_LOCK_DIR=$term/lock "$build/bin/KOVAVIDEO" >"$term/console.log" 2>&1 &
  local terminal=$!
  pids+=("$terminal")
  wait_for_request /api/terminal/play 60 "$terminal" || die "KOVAVIDEO did not play (log: $term/log)"
  # Enrolled, it hides to the tray; a second start shows the window.
  KOVA_APP_DIR=$term/ KOVA_LOCK_DIR=$term/lock timeout 10 "$build/bin/KOVAVIDEO" >/dev/null 2>&1 || true
  sleep 4
  find_window || die "no main window on the screen"
  "$@"
  stop_pid "$terminal"
  unset 'pids[-1]'
}

readme_shot() {  # skin
  import -window "$window" "$root/docs/screenshots/main-$1.png"
  say "docs/screenshots/main-$1.png"
}

review_shots() {  # skin size
  local name=$out/$2-$1
  import -window root "$name-main.png"
  click 100 180 # the ad plan tab: a viewer
  import -window root "$name-adviewer.png"
  click 1158 32 # settings
  sleep 1
  import -window root "$name-settings.png"
  say "$name-{main,adviewer,settings}.png"
}

if [[ -z $sizes ]]; then
  start_display "$work"
  pids+=("$XVFB_PID")
  mkdir -p "$root/docs/screenshots"
  for skin in zh en; do photograph "$skin" readme_shot "$skin"; done
  exit 0
fi

mkdir -p "$out"
for size in $sizes; do
  say "a virtual screen of $size"
  start_display "$work" "$size"
  pids+=("$XVFB_PID")
  for skin in zh en; do photograph "$skin" review_shots "$skin" "$size"; done
  stop_pid "$XVFB_PID"
  unset 'pids[-1]'
done
say "pictures in $out"
