#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the demo and the
# Debian package need. Idempotent: quick and silent when everything is there.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config git
  # libraries
  qt6-base-dev libvlc-dev libgoogle-glog-dev libjsoncpp-dev libminizip-dev zlib1g-dev
  libqrencode-dev libboost-thread-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  # the outbox of play reports
  libsqlite3-dev
  # the local voice of announcements: the library and its voices (Mandarin among them)
  libespeak-ng-dev espeak-ng-data
  # even loudness: EBU R128 measuring
  libebur128-dev
  # playback at run time
  vlc-plugin-base vlc-plugin-video-output
  # tests, benchmarks, the demo and its screenshots
  libgtest-dev libgmock-dev libbenchmark-dev curl openssl sox libsox-fmt-mp3 xvfb x11-utils xauth
  xdotool
  imagemagick librsvg2-bin
  # fonts: CJK texts of the default skin; the demo media's text
  fonts-wqy-microhei fonts-dejavu-core
  # the Debian package: dependencies from the linked libraries, ELF detection
  dpkg-dev file
  # the side-by-side playback comparison (scripts/compare-cvlc.sh)
  vlc-bin
  # tools; clang and its runtimes build the fuzz targets (scripts/fuzz.sh)
  clang-format clang-tidy clang libclang-rt-14-dev
  # the hardening campaigns (scripts/campaign)
  python3
  # the metrics textfile is checked by the real collector, the shipped alert
  # rules by promtool
  prometheus-node-exporter prometheus
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi
say() { echo "install-deps: $*"; }
say "installing ${#missing[@]} packages with what they need (a fresh machine: 2 to 5 minutes): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
say "updating the package lists"
$SUDO apt-get update -qq

# apt's own lines, condensed to one at every tenth of the way (fetching,
# unpacking and setting up each package).
log=$(mktemp /tmp/install-deps.XXXXXX.log)
total=0 steps=0 shown=0
rc=0
while IFS= read -r line; do
  echo "$line" >>"$log"
  phase=""
  case $line in
    *" newly installed,"*)
      read -r up _ new _ <<<"${line//,/}"
      total=$((up + new))
      say "$total packages to fetch and install"
      ;;
    Get:*) phase=fetching name=$(cut -d' ' -f5 <<<"$line") ;;
    Unpacking\ *) phase=unpacking name=$(cut -d' ' -f2 <<<"$line") ;;
    Setting\ up\ *) phase="setting up" name=$(cut -d' ' -f3 <<<"$line") ;;
  esac
  if [[ -n $phase ]] && ((total > 0)); then
    steps=$((steps + 1))
    pct=$((steps * 100 / (3 * total)))
    if ((pct >= shown + 10)); then
      shown=$((pct / 10 * 10))
      say "$pct% ($phase ${name%%:*})"
    fi
  fi
done < <($SUDO apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}" 2>&1 ||
  echo "install-deps-failed $?")
if grep -q '^install-deps-failed' "$log"; then
  rc=1
  tail -n 30 "$log" >&2
  say "apt-get failed (whole output: $log)"
else
  say "done"
  rm -f "$log"
fi
exit $rc
