#!/usr/bin/env bash
# Photographs the real terminal's main window in each default skin, playing
# against the simulator on a virtual screen: docs/screenshots/main-zh.png and
# main-en.png (shown in README.md).
#   scripts/make-screenshots.sh [BUILD]   BUILD holds bin/KOVAVIDEO and bin/cloudsim
#                                         (default build/, else build-demo/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=screenshots
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

build=${1:-}
if [[ -z $build ]]; then
  build=$root/build
  [[ -x $build/bin/KOVAVIDEO && -x $build/bin/cloudsim ]] || build=$root/build-demo
fi
[[ -x $build/bin/KOVAVIDEO && -x $build/bin/cloudsim ]] ||
  die "no bin/KOVAVIDEO and bin/cloudsim in $build: build them, or run scripts/run-demo.sh once"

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
say "starting the simulator and a virtual screen"
start_cloudsim "$build/bin/cloudsim" "$work/media" "$work"
pids+=("$SIM_PID")
start_display "$work"
pids+=("$XVFB_PID")
export KOVA_CLOCK_SET=0 KOVA_VLC_ARGS="--aout=adummy" XDG_CONFIG_HOME=$work/config
mkdir -p "$root/docs/screenshots"

for skin in zh en; do
  term=$work/$skin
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
  terminal=$!
  pids+=("$terminal")
  wait_for_request /api/terminal/play 60 "$terminal" || die "KOVAVIDEO did not play (log: $term/log)"
  # Enrolled, it hides to the tray; a second start shows the window.
  KOVA_APP_DIR=$term/ KOVA_LOCK_DIR=$term/lock timeout 10 "$build/bin/KOVAVIDEO" >/dev/null 2>&1 || true
  sleep 4
  id=$(xwininfo -root -tree | awk '/\("KOVAVIDEO" "KOVAVIDEO"\)/ && !/ 1x1\+/ {print $1; exit}')
  [[ -n $id ]] || die "no main window on the screen"
  import -window "$id" "$root/docs/screenshots/main-$skin.png"
  say "docs/screenshots/main-$skin.png"
  stop_pid "$terminal"
  unset 'pids[-1]'
done
