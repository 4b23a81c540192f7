#!/usr/bin/env bash
# Runs the terminal against the bundled cloud simulator in a fresh program
# folder (demo-run/). With a display the window shows and sound goes to the
# default device; without one it runs under Xvfb and the sound is written to
# demo-run/audio.wav. Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-demo" -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-demo" -j"$(nproc)" --target KOVAVIDEO cloudsim >/dev/null

run="$root/demo-run"
rm -rf "$run"
mkdir -p "$run/term" "$run/lock"
"$root/scripts/make-demo-media.sh" "$root/build-demo/demo-media" >/dev/null
cp -r "$root/build-demo/demo-media" "$run/media"
if [[ -d "$root/skin" ]]; then
  cp -r "$root/skin/." "$run/term/"
fi

pids=()
stop() {
  trap - INT TERM EXIT
  echo "demo: stopping"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop INT TERM EXIT

"$root/build-demo/bin/cloudsim" --world "$root/tools/cloudsim/worlds/default.json" --media "$run/media" \
  --port-file "$run/ports.json" >"$run/cloudsim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $run/ports.json ]] && break; sleep 0.1; done
port=$(sed -E 's/.*"port" *: *([0-9]+).*/\1/' "$run/ports.json")
echo "demo: cloud simulator on 127.0.0.1:$port (log: demo-run/cloudsim.log)"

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
echo "demo: speech server (TLS) on 127.0.0.1:$speechport (log: demo-run/speech.log)"

cat >"$run/term/Server.ini" <<JSON
{ "ip": "127.0.0.1", "port": $port, "statusserverip": "127.0.0.1", "statusserverport": $port,
  "businessserverip": "127.0.0.1", "businessserverport": $port,
  "transformip": "127.0.0.1", "transformport": $speechport }
JSON
# A terminal enrolled already, so it starts playing without the enrolment panel.
cat >"$run/term/SaveData.ini" <<JSON
{ "Code": "100001ABCDEF", "terminalId": 100001, "shopcode": "SC100001" }
JSON
echo -n 100 >"$run/term/Ver.ini"
# The operator's play/pause and volume controls shown, a close button, and
# the announcement window (its call button sits in the top-left corner).
[[ -f $run/term/Config.ini ]] ||
  echo '{ "playmode": 1, "cursongplayendpush": true, "playandpause": true, "volumeset": true, "showclose": true,
  "CallStation": true }' >"$run/term/Config.ini"

# The simulator's time is this machine's own: nothing to set.
export KOVA_APP_DIR="$run/term/" KOVA_LOCK_DIR="$run/lock" KOVA_CLOCK_SET=0 KOVA_CA_FILE="$tls/ca.pem"
if [[ -n ${DISPLAY:-} ]]; then
  echo "demo: starting KOVAVIDEO on display $DISPLAY"
  "$root/build-demo/bin/KOVAVIDEO" &
else
  export KOVA_VLC_ARGS="--aout=afile --audiofile-file=$run/audio.wav"
  echo "demo: no display: KOVAVIDEO runs under Xvfb, sound goes to demo-run/audio.wav"
  xvfb-run -a -s "-screen 0 1280x720x24" "$root/build-demo/bin/KOVAVIDEO" &
fi
pids+=($!)
echo "demo: logs in demo-run/term/log; press Ctrl-C to stop"
wait "${pids[-1]}"
