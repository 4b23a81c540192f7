#!/usr/bin/env bash
# Builds the Debian package of the terminal, dist/kova-terminal_VERSION_ARCH.deb.
#   scripts/package.sh              from a clean Release build in build-package/
#   scripts/package.sh --build DIR  from the programs of a configured build folder
# What the package holds and does: cmake/Packaging.cmake, README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=package
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

build=$root/build-package
fresh=1
if [[ ${1:-} == --build ]]; then
  build=$(realpath "${2:?--build needs a build folder}")
  fresh=0
  [[ -f $build/CMakeCache.txt ]] || die "$build is no configured build folder"
fi

say "checking the Debian packages (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh"

if ((fresh)); then
  say "configuring a clean Release build in build-package/"
  rm -rf "$build"
  mkdir -p "$build"
  quietly "configuring" "$build/configure.log" cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=Release -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF
  say "building the three programs, about $(minutes_on_this_machine 20) min on this machine's $(nproc) cores"
else
  say "building the three programs in $build"
fi
build_with_progress "$build" -j"$(nproc)" --target KOVAVIDEO Update Wakewatch

say "making the package with CPack"
rm -rf "$build/package"
(cd "$build" && quietly "making the package" "$build/cpack.log" cpack -G DEB)
deb=$(find "$build/package" -maxdepth 1 -name 'kova-terminal_*.deb' | head -n 1)
[[ -n $deb ]] || die "CPack made no package (log: $build/cpack.log)"
mkdir -p "$root/dist"
cp "$deb" "$root/dist/"
say "dist/$(basename "$deb")"
