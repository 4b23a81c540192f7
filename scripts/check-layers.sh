#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer it may not
# use, or a library header outside the one file that wraps it. The edges below
# are the same as the link edges of the CMake targets; a folder not listed
# here may include nothing of the project.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform]=""
  [base]="platform"
  [comm]="base platform"
  [terminal/model]="comm base platform"
  [terminal/schedule]="terminal/model comm base platform"
  [terminal/playback]="terminal/model comm base platform"
  [terminal/core]="watchdog terminal/playback terminal/schedule terminal/model comm base platform"
  [terminal/ui]="terminal/model base platform"
  [terminal/screens]="terminal/ui terminal/core watchdog terminal/playback terminal/schedule terminal/model comm base platform"
  [terminal/dialogs]="terminal/ui terminal/screens terminal/core watchdog terminal/playback terminal/schedule terminal/model comm base platform"
  [terminal/shell]="update terminal/dialogs terminal/ui terminal/screens terminal/core watchdog terminal/playback terminal/schedule terminal/model comm base platform"
  [update]="comm base platform"
  [watchdog]="base platform"
)
# Layers below the GUI never see Qt.
qt_free="platform base comm terminal/model terminal/schedule terminal/playback terminal/core watchdog"

# The layer of a file: the longest listed folder that holds it.
layer_of() {
  local rel=${1#src/} best=""
  for l in "${!allowed[@]}"; do
    if [[ $rel == "$l"/* && ${#l} -gt ${#best} ]]; then
      best=$l
    fi
  done
  echo "$best"
}

bad=0
complain() {
  echo "check-layers: $1" >&2
  bad=1
}

while IFS= read -r file; do
  layer=$(layer_of "$file")
  if [[ -z $layer ]]; then
    complain "$file: folder has no layer (add it to scripts/check-layers.sh)"
    continue
  fi
  while IFS= read -r line; do
    inc=${line#*\"}
    inc=${inc%%\"*}
    target=$(layer_of "src/$inc")
    [[ -z $target || $target == "$layer" ]] && continue
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      complain "$file includes $inc: $layer may not use $target"
    fi
  done < <(grep -E '^\s*#\s*include\s+"' "$file" || true)
  if [[ " $qt_free " == *" $layer "* ]] && grep -qE '^\s*#\s*include\s+<Q' "$file"; then
    complain "$file includes Qt below the GUI"
  fi
  if grep -qE '^\s*#\s*include\s+<vlc/' "$file" && [[ $file != src/terminal/playback/MediaEngine.cpp ]]; then
    complain "$file includes libvlc outside the media engine"
  fi
  if grep -qE '^\s*#\s*include\s+<curl/' "$file" && [[ $file != src/comm/HTTPTransact.cpp ]]; then
    complain "$file includes libcurl outside HTTPTransact"
  fi
  if grep -qE '^\s*#\s*include\s+<sqlite3' "$file" && [[ $file != src/terminal/core/PlayOutbox.cpp ]]; then
    complain "$file includes SQLite outside the play outbox"
  fi
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

if ((bad)); then
  exit 1
fi
echo "check-layers: every include follows the layers"
