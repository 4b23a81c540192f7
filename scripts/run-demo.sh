#!/usr/bin/env bash
# Runs the terminal against the bundled cloud simulator in a fresh program
# folder (demo-run/). With a display the window shows there and sound goes to
# the default device; without one it runs on a virtual screen (Xvfb) and the
# sound is written to demo-run/audio.wav. Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=demo
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

build=$root/build-demo
run=$root/demo-run
if [[ ! -x $build/bin/KOVAVIDEO ]]; then
  say "first run: installs what is missing (2 to 5 min on a fresh machine), then builds the" \
    "terminal (about $(minutes_on_this_machine 10) min on this machine's $(nproc) cores); later runs start in seconds"
fi

say "checking the Debian packages (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh"

say "configuring build-demo/"
mkdir -p "$build"
quietly "configuring" "$build/configure.log" \
  cmake -S "$root" -B "$build" -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF
say "building KOVAVIDEO and cloudsim (whole output: build-demo/build.log)"
build_with_progress "$build" -j"$(nproc)" --target KOVAVIDEO cloudsim update_test_key

say "making the demo media"
rm -rf "$run"
mkdir -p "$run/term" "$run/lock"
quietly "making the demo media" "$run/media.log" "$root/scripts/make-demo-media.sh" "$build/demo-media"
cp -r "$build/demo-media" "$run/media"
# What the program reads of the skin: the documents and the images, not the
# sources they are generated from.
if [[ -d "$root/skin" ]]; then
  cp -r "$root/skin/." "$run/term/"
  rm -rf "$run/term/src" "$run/term/README.md"
fi

pids=()
stop() {
  trap - INT TERM EXIT
  say "stopping"
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
}
trap stop INT TERM EXIT

say "starting the cloud simulator"
start_cloudsim "$build/bin/cloudsim" "$run/media" "$run"
pids+=("$SIM_PID")
say "cloud simulator on 127.0.0.1:$SIM_PORT (log: demo-run/cloudsim.log)"

# The speech server answers over TLS only: a second simulator with a
# certificate of a CA made here, which the terminal trusts (KOVA_CA_FILE).
tls="$run/tls"
mkdir -p "$tls"
curve=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${curve[@]}" -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 30 \
  -subj "/CN=KOVA demo CA" 2>/dev/null
openssl req "${curve[@]}" -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -out "$tls/server.pem" -days 30 -extfile "$tls/server.ext" 2>/dev/null
"$root/build-demo/bin/cloudsim" --world "$root/tools/cloudsim/worlds/default.json" --media "$run/media" \
  --cert "$tls/server.pem" --key "$tls/server.key" --port-file "$run/speech-ports.json" \
  >"$run/speech.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $run/speech-ports.json ]] && break; sleep 0.1; done
speechport=$(sed -E 's/.*"port" *: *([0-9]+).*/\1/' "$run/speech-ports.json")
say "speech server (TLS) on 127.0.0.1:$speechport (log: demo-run/speech.log)"

# A terminal enrolled already, so it starts playing without the enrolment panel.
write_enrolled_terminal "$run/term" "$SIM_PORT"
# Speech goes to the TLS simulator.
cat >"$run/term/Server.ini" <<JSON
{ "ip": "127.0.0.1", "port": $SIM_PORT, "statusserverip": "127.0.0.1", "statusserverport": $SIM_PORT,
  "businessserverip": "127.0.0.1", "businessserverport": $SIM_PORT,
  "transformip": "127.0.0.1", "transformport": $speechport }
JSON
echo -n 100 >"$run/term/Ver.ini"
# Update packages signed with the build's test key (scripts/sign-update.sh) install.
mkdir -p "$run/term/update-keys"
cp "$build/update-test-key/update-test.pem" "$run/term/update-keys/"
# The operator's play/pause and volume controls shown, a close button, and
# the announcement window (its call button sits in the top-left corner).
[[ -f $run/term/Config.ini ]] ||
  echo '{ "playmode": 1, "cursongplayendpush": true, "playandpause": true, "volumeset": true, "showclose": true,
  "CallStation": true }' >"$run/term/Config.ini"

# The simulator's time is this machine's own: nothing to set. The autostart
# entry the terminal writes goes into demo-run/, not the user's login.
export KOVA_APP_DIR="$run/term/" KOVA_LOCK_DIR="$run/lock" KOVA_CLOCK_SET=0 KOVA_CA_FILE="$tls/ca.pem"
export XDG_CONFIG_HOME="$run/config"
if [[ -n ${DISPLAY:-} ]]; then
  say "starting KOVAVIDEO on display $DISPLAY"
else
  say "no display: starting a virtual screen (Xvfb); sound goes to demo-run/audio.wav"
  start_display "$run"
  pids+=("$XVFB_PID")
  export KOVA_VLC_ARGS="--aout=afile --audiofile-file=$run/audio.wav"
  say "starting KOVAVIDEO on the virtual display $DISPLAY"
  say "to look at it: DISPLAY=$DISPLAY import -window root /tmp/kova-demo.png  (or: DISPLAY=$DISPLAY xwd -root | convert xwd:- /tmp/kova-demo.png)"
  say "to work in it: x11vnc -display $DISPLAY -localhost, then a VNC viewer on localhost:5900"
fi
"$build/bin/KOVAVIDEO" >"$run/terminal.log" 2>&1 &
terminal=$!
pids+=("$terminal")

# Once enrolled the terminal hides its window to the tray; a second start
# asks it to show the window again, so the demo shows what it demonstrates.
if wait_for_request /api/terminal/planwhole 30 "$terminal"; then
  say "the terminal fetched its play plan; showing its window"
  sleep 1
  timeout 10 "$build/bin/KOVAVIDEO" >>"$run/terminal.log" 2>&1 || true
fi
kill -0 "$terminal" 2>/dev/null || die "KOVAVIDEO ended (logs in demo-run/term/log, demo-run/terminal.log)"
if wait_for_request /api/terminal/play 60 "$terminal"; then
  say "playing: the terminal reported its first item to the simulator"
fi
say "logs in demo-run/term/log (its console: demo-run/terminal.log); press Ctrl-C to stop"
wait "$terminal"
