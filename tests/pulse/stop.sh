#!/usr/bin/env bash
# Stops the server start.sh started in DIR (by its pid) and removes DIR.
# Usage: stop.sh DIR
set -uo pipefail
dir=${1:?usage: stop.sh DIR}

if [ -f "$dir/pid" ]; then
  pid=$(cat "$dir/pid")
  # Only our server: the pid may have been reused since.
  if [ -n "$pid" ] && grep -qa pulseaudio "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
  fi
fi
# The server's log is kept beside DIR until the next run, for a server that
# stopped on its own.
[ -f "$dir/log" ] && cp "$dir/log" "$dir.last-log"
rm -rf "$dir"
exit 0
