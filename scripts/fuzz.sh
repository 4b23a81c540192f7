#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (+ASan/UBSan) in build-fuzz/
# and runs each for N executions, one target after the other on one core:
#   scripts/fuzz.sh [--runs N] [--seconds S] [target...]
#                                             fuzz each target for N executions
#                                             (default 100000), or S seconds
#   scripts/fuzz.sh --replay [target...]      run every committed input once
# Targets: the names of fuzz/corpus/* (all when none is given). New inputs
# go to build-fuzz/corpus/<target>/ (the committed corpus only seeds them);
# findings to build-fuzz/findings/<target>/. Exit status 1 when a target had
# a finding. Needs clang and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY="fuzz"
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

runs=100000
seconds_cap=0
replay=0
targets=()
while (($#)); do
  case $1 in
    --runs)
      runs=${2:?--runs needs a number}
      shift 2
      ;;
    --seconds)
      seconds_cap=${2:?--seconds needs a number}
      shift 2
      ;;
    --replay)
      replay=1
      shift
      ;;
    -h | --help)
      sed -n '2,12p' "$0"
      exit 0
      ;;
    -*) die "unknown option $1" ;;
    *)
      targets+=("$1")
      shift
      ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for dir in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi
for t in "${targets[@]}"; do
  [[ -d $root/fuzz/corpus/$t ]] || die "no target $t (fuzz/corpus/$t is missing)"
done

# The targets run terminal code, which must never set the machine's clock.
export KOVA_CLOCK_SET=0
# With ASan's defaults the resident size of a long run climbs past libFuzzer's
# 2 GB limit with a few MB of live heap: the quarantine (256 MB) and above all
# the stack depot, which keeps every distinct allocation stack (the JSON
# parser's recursion makes millions). Reports then lack the allocation and
# free stacks; replaying the input in the ctest build gives them.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=32:malloc_context_size=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp"
# The targets write their files into scratch folders: on tmpfs that costs no
# disk writes, and runs two to three times faster.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

command -v clang++ >/dev/null || die "clang++ is missing (Debian: clang)"
build="$root/build-fuzz"
mkdir -p "$build"
if [[ ! -f $build/CMakeCache.txt ]]; then
  quietly "configuring build-fuzz/" "$build/configure.log" \
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKOVA_FUZZ=ON \
    -DKOVA_BUILD_GUI=OFF -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF
fi
say "building ${targets[*]} in build-fuzz/"
build_with_progress "$build" --target "${targets[@]/#/fuzz_}" -j"$(nproc)"

# Executions a libFuzzer log reports.
executions() {
  grep -oE 'stat::number_of_executed_units: *[0-9]+' "$1" | grep -oE '[0-9]+$' | tail -n 1 || true
}

# A long run goes in pieces of at most this many executions, a new process
# each, so that what one process gathers stays bounded.
piece=1000000
failed=0
printf '%-15s %12s %9s %9s\n' target executions seconds findings
for t in "${targets[@]}"; do
  bin="$build/bin/fuzz_$t"
  findings="$build/findings/$t"
  work="$build/corpus/$t"
  log="$build/fuzz-$t.log"
  mkdir -p "$findings" "$work"
  before=$(find "$findings" -type f | wc -l)
  args=(-artifact_prefix="$findings/" -timeout=25 -print_final_stats=1)
  start=$SECONDS
  execs=0
  if ((replay)); then
    "$bin" "${args[@]}" -runs=0 "$root/fuzz/corpus/$t" >"$log" 2>&1 || failed=1
    execs=$(executions "$log")
  else
    : >"$log.pieces"
    while ((execs < runs)); do
      cap=()
      if ((seconds_cap > 0)); then
        ((SECONDS - start < seconds_cap)) || break
        cap=(-max_total_time=$((seconds_cap - (SECONDS - start))))
      fi
      n=$((runs - execs < piece ? runs - execs : piece))
      ok=1
      nice -n 10 "$bin" "${args[@]}" "${cap[@]}" -runs="$n" "$work" "$root/fuzz/corpus/$t" \
        >"$log" 2>&1 || ok=0
      done_now=$(executions "$log")
      execs=$((execs + ${done_now:-0}))
      echo "$((SECONDS - start)) s: $execs executions" >>"$log.pieces"
      ((ok && ${done_now:-0} > 0)) || {
        ((ok)) || failed=1
        break
      }
    done
  fi
  seconds=$((SECONDS - start))
  found=$(($(find "$findings" -type f | wc -l) - before))
  ((found == 0)) || failed=1
  printf '%-15s %12s %9s %9s\n' "$t" "${execs:-?}" "$seconds" "$found"
done
if ((failed)); then
  say "a target failed or found something: see build-fuzz/fuzz-<target>.log and build-fuzz/findings/"
  exit 1
fi
