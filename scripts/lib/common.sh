# shellcheck shell=bash disable=SC2034  # the variables set here are the callers'
# Sourced by the scripts: progress lines, a build that shows how far it is,
# and the parts of a terminal run against the simulator (a virtual display,
# the simulator, a prepared program folder). Set KOVA_SAY to the script's
# name before sourcing.

KOVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

say() { printf '%s: %s\n' "${KOVA_SAY:-kova}" "$*"; }

die() {
  say "$*" >&2
  exit 1
}

# Minutes that work of this many core-minutes takes on this machine.
minutes_on_this_machine() {
  local n
  n=$(nproc)
  echo $((($1 + n - 1) / n))
}

# Runs the command with its output in the log file; a line every 30 s says
# it is still at it, and the log's end is shown when it fails.
quietly() {  # what, log, command...
  local what=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  local pid=$! start=$SECONDS last=$SECONDS rc=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if ((SECONDS - last >= 30)); then
      say "still $what ($((SECONDS - start)) s)"
      last=$SECONDS
    fi
  done
  wait "$pid" || rc=$?
  if ((rc != 0)); then
    tail -n 40 "$log" >&2
    die "$what failed (whole output: $log)"
  fi
}

# cmake --build with a line at every tenth of the way (and at least every
# minute); the whole output goes to BUILD/build.log.
build_with_progress() {  # build folder, then cmake --build arguments
  local dir=$1
  shift
  local log=$dir/build.log
  cmake --build "$dir" "$@" >"$log" 2>&1 &
  local pid=$! start=$SECONDS shown=-10 last=$SECONDS rc=0 mark pct count
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    # Make prints "[ 45%]", Ninja "[12/105]".
    mark=$(grep -oE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' "$log" | tail -n 1 | tr -d '[] ') || true
    [[ -n $mark ]] || continue
    if [[ $mark == */* ]]; then
      pct=$((${mark%/*} * 100 / ${mark#*/}))
      count="$mark steps"
    else
      pct=${mark%\%}
      count="$(grep -c 'Building CXX object' "$log" || true) files compiled"
    fi
    if ((pct >= shown + 10 || SECONDS - last >= 60)); then
      say "building: $pct% ($count, $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s)"
      shown=$((pct / 10 * 10))
      last=$SECONDS
    fi
  done
  wait "$pid" || rc=$?
  if ((rc != 0)); then
    grep -E -B2 -A8 'error:|Error [0-9]|FAILED' "$log" | head -n 60 >&2 || tail -n 40 "$log" >&2
    die "the build failed (whole output: $log)"
  fi
  say "built in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
}

# Ends a process started by this script: TERM, then KILL after 5 s.
stop_pid() {
  local pid=$1 i
  kill "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# A virtual 1280x720 screen; sets DISPLAY and XVFB_PID.
start_display() {  # run folder [WIDTHxHEIGHT, default 1280x720]
  rm -f "$1/display"
  Xvfb -displayfd 3 -screen 0 "${2:-1280x720}x24" -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $1/display ]] && break
    sleep 0.1
  done
  [[ -s $1/display ]] || die "Xvfb did not start (log: $1/xvfb.log)"
  DISPLAY=:$(head -n 1 "$1/display")
  export DISPLAY
}

# The simulator with the demo world on free ports; sets SIM_PID, SIM_PORT
# and SIM_CONTROL. It ends with this script.
start_cloudsim() {  # program, media folder, run folder
  rm -f "$3/ports.json"
  "$1" --world "$KOVA_ROOT/tools/cloudsim/worlds/default.json" --media "$2" \
    --port-file "$3/ports.json" --parent-pid $$ >"$3/cloudsim.log" 2>&1 &
  SIM_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $3/ports.json ]] && break
    sleep 0.1
  done
  [[ -s $3/ports.json ]] || die "the simulator did not start (log: $3/cloudsim.log)"
  SIM_PORT=$(sed -E 's/.*"port" *: *([0-9]+).*/\1/' "$3/ports.json")
  SIM_CONTROL=$(sed -E 's/.*"controlPort" *: *([0-9]+).*/\1/' "$3/ports.json")
}

# How many requests of this path the simulator has had.
sim_requests() {  # path
  curl -s --max-time 5 "http://127.0.0.1:$SIM_CONTROL/_sim/log?path=$1" | grep -o '"path"' | wc -l
}

# Waits up to the timeout for a request of this path; false when none came
# or the process died meanwhile.
wait_for_request() {  # path, seconds, pid of the terminal
  local i
  for ((i = 0; i < $2 * 2; i++)); do
    (($(sim_requests "$1") > 0)) && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# A terminal folder pointed at the simulator and enrolled already (terminal
# 100001 of the demo world), so it plays without the enrolment panel.
write_enrolled_terminal() {  # folder, service port
  local port=$2
  cat >"$1/Server.ini" <<JSON
{ "ip": "127.0.0.1", "port": $port, "statusserverip": "127.0.0.1", "statusserverport": $port,
  "businessserverip": "127.0.0.1", "businessserverport": $port,
  "transformip": "127.0.0.1", "transformport": $port }
JSON
  cat >"$1/SaveData.ini" <<JSON
{ "Code": "100001ABCDEF", "terminalId": 100001, "shopcode": "SC100001" }
JSON
}
