#!/usr/bin/env bash
# Builds the Debian package of the terminal, dist/kova-terminal_VERSION_ARCH.deb.
#   scripts/package.sh              from a clean Release build in build-package/
#   scripts/package.sh --build DIR  from the programs of a configured build folder
#   --update-key FILE (repeatable)  a PEM public key update packages must be
#                     signed with, installed in /usr/lib/kova/update-keys;
#                     without one the terminals install updates unchecked
# What the package holds and does: cmake/Packaging.cmake, README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=package
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

build=$root/build-package
fresh=1
keys=()
while (($#)); do
  case $1 in
    --build)
      build=$(realpath "${2:?--build needs a build folder}")
      fresh=0
      [[ -f $build/CMakeCache.txt ]] || die "$build is no configured build folder"
      shift 2
      ;;
    --update-key)
      key=$(realpath "${2:?--update-key needs a PEM public key file}")
      # Only a public Ed25519 key may ship: never a private one by mistake.
      openssl pkey -pubin -in "$key" -noout 2>/dev/null ||
        die "$key is no public key in PEM form (openssl pkey -in PRIVATE -pubout)"
      openssl pkey -pubin -in "$key" -text -noout 2>/dev/null | grep -q '^ED25519 Public-Key' ||
        die "$key is not an Ed25519 key"
      keys+=("$key")
      shift 2
      ;;
    *) die "unknown argument $1 (--build DIR, --update-key FILE)" ;;
  esac
done
key_list=$(IFS=';'; echo "${keys[*]}")
if ((${#keys[@]})); then
  say "update packages must be signed by one of: ${keys[*]}"
else
  say "no --update-key given: the package ships no update key, so terminals install updates unchecked"
fi

say "checking the Debian packages (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh"

if ((fresh)); then
  say "configuring a clean Release build in build-package/"
  rm -rf "$build"
  mkdir -p "$build"
  quietly "configuring" "$build/configure.log" cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=Release -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF \
    "-DKOVA_UPDATE_KEYS=$key_list"
  say "building the three programs, about $(minutes_on_this_machine 20) min on this machine's $(nproc) cores"
else
  # Set every time: keys of an earlier run must not linger in the cache.
  quietly "configuring" "$build/configure.log" cmake -B "$build" "-DKOVA_UPDATE_KEYS=$key_list"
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
