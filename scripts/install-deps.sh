#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo need.
# Idempotent: quick when everything is already present.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config git
  # libraries
  qt6-base-dev libvlc-dev libgoogle-glog-dev libjsoncpp-dev libminizip-dev zlib1g-dev
  libqrencode-dev libboost-thread-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  # playback at run time
  vlc-plugin-base vlc-plugin-video-output
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev curl openssl sox libsox-fmt-mp3 xvfb x11-utils xauth
  xdotool
  imagemagick librsvg2-bin
  # fonts: CJK texts of the default skin
  fonts-wqy-microhei
  # tools
  clang-format clang-tidy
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
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
