#!/usr/bin/env bash
# Installs the dependencies, builds from scratch in a build folder and runs the
# tests.  --asan: ASan+UBSan build; --tsan: ThreadSanitizer build (core tests
# only: Debian's Qt is not built with TSan).  Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY="test"
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

mode=plain
if [[ ${1:-} == --asan || ${1:-} == --tsan ]]; then
  mode=${1#--}
  shift
fi

# Tests run terminals that would set the machine's clock from the simulator.
export KOVA_CLOCK_SET=0

build="$root/build"
cmake_args=(-DKOVA_WERROR=ON)
ctest_args=(--output-on-failure --timeout 600)
case $mode in
  asan)
    build="$root/build-asan"
    cmake_args+=(-DKOVA_SANITIZE=asan -DKOVA_BUILD_BENCH=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp"
    ;;
  tsan)
    build="$root/build-tsan"
    cmake_args+=(-DKOVA_SANITIZE=tsan -DKOVA_BUILD_GUI=OFF -DKOVA_BUILD_BENCH=OFF)
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
    ctest_args+=(-L core)
    ;;
esac

if [[ ! -f $build/CMakeCache.txt ]]; then
  say "first build in $(basename "$build")/: about $(minutes_on_this_machine 30) min on this machine's $(nproc) cores" \
    "(after 2 to 5 min of packages on a fresh machine); later builds compile only what changed"
fi
say "checking the Debian packages (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh"
say "configuring $(basename "$build")/"
mkdir -p "$build"
quietly "configuring" "$build/configure.log" cmake -S "$root" -B "$build" "${cmake_args[@]}"
say "building everything (whole output: $(basename "$build")/build.log)"
build_with_progress "$build" -j"$(nproc)"
cd "$build"
say "running the tests, $(nproc) at a time"
ctest "${ctest_args[@]}" -j"$(nproc)" "$@"
