#!/usr/bin/env bash
# The static checks CI runs besides the tests: the layer edges of includes and
# clang-tidy on the product sources (src/), with every finding an error.
# Needs a configured build folder (compile_commands.json); default build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/build}

echo "lint: layer check"
"$root/scripts/check-layers.sh"

echo "lint: clang-tidy on src/ ($(nproc) jobs)"
# Qt's moc output and the tests are not product sources. -Wshadow=local is
# GCC's spelling; clang only needs to hear nothing of it.
run-clang-tidy -quiet -p "$build" -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  "^$root/src/.*\\.cpp\$" > "$build/clang-tidy.log" 2>&1 || true
# Findings inside system headers (Qt's own) are not ours to mend.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E '(warning|error): ' |
  grep -v '^/usr/' | sort -u || true)
if [[ -n $findings ]]; then
  echo "$findings" | head -100
  echo "lint: clang-tidy found problems (whole output: $build/clang-tidy.log)"
  exit 1
fi
echo "lint: clang-tidy clean"

# The watchdog must keep running when the player's libraries are broken.
if [[ -x $build/bin/Wakewatch ]]; then
  if ldd "$build/bin/Wakewatch" | grep -E 'libvlc|libcurl|libQt'; then
    echo "lint: Wakewatch links a library it must not"
    exit 1
  fi
  echo "lint: Wakewatch links neither libvlc, libcurl nor Qt"
fi
