#!/bin/sh
# Restarts the terminal: ends the process given as $1 and starts the program
# $2 again, detached, once the old one is gone (the single-instance lock is
# then free). Shipped beside KOVAVIDEO; run by the terminal itself.
pid=$1
exe=$2
[ -n "$pid" ] && [ -n "$exe" ] || { echo "usage: ReStart.sh PID PROGRAM" >&2; exit 2; }
kill -TERM "$pid" 2>/dev/null
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -KILL "$pid" 2>/dev/null
cd "$(dirname "$exe")" || exit 1
setsid "$exe" </dev/null >/dev/null 2>&1 &
