#!/usr/bin/env bash
# How soon a radio keyed through rigctld is released after Tamblin is killed
# with SIGKILL, when only the keying guard (tamblin-pttguard) can release it.
#
# Runs Hamlib's rigctld -m 1 (its dummy rig, PTT through CAT) on a free local
# port and, N times: starts the program offscreen with the test driver
# pressing Tx ON, waits until `rigctl t` reads 1, sends SIGKILL, and polls
# `rigctl t` until it reads 0. The times include rigctl's own start (tens of
# milliseconds), so they are an upper bound.
#
# Usage: bench/guard_release.sh [N]        (default 10)
# Needs: a build with the tests (TAMBLIN_BUILD, default build-test) holding
# tamblin, tamblin-pttguard and the driver library; libhamlib-utils; python3.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
build=$(realpath "${TAMBLIN_BUILD:-build-test}")
for f in tamblin tamblin-pttguard libtamblin_install_driver.so; do
  [ -e "$build/$f" ] || { echo "missing $build/$f: build the tests first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tamblin-guard.XXXXXX)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" >/dev/null 2>&1 &
rig=$!
prog=""
trap '[ -n "$prog" ] && kill -9 "$prog" 2>/dev/null; kill "$rig" 2>/dev/null; rm -rf "$work"' EXIT
ptt() { rigctl -m 2 -r "127.0.0.1:$port" t 2>/dev/null || true; }
now_ms() { date +%s%3N; }
for _ in $(seq 50); do [ "$(ptt)" = 0 ] && break; sleep 0.1; done

echo "G4ABC NONE NONE" > "$work/HOLVRANE.INI"
printf '[ptt]\nmethod=rigctld\nrigctld=127.0.0.1:%s\n' "$port" > "$work/tamblin.conf"
times=()
for i in $(seq "$runs"); do
  rm -f "$work/driver.log"
  (cd "$work" && QT_QPA_PLATFORM=offscreen PULSE_SERVER="$work/none" XDG_CONFIG_HOME="$work/xdg" \
     TAMBLIN_DRIVER_DO=txon,hold TAMBLIN_DRIVER_LOG="$work/driver.log" \
     LD_PRELOAD="$build/libtamblin_install_driver.so" ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 \
     exec "$build/tamblin" >/dev/null 2>&1) &
  prog=$!
  disown "$prog"  # no "Killed" line from the shell
  for _ in $(seq 600); do [ "$(ptt)" = 1 ] && break; sleep 0.1; done
  [ "$(ptt)" = 1 ] || { echo "run $i: never keyed" >&2; exit 1; }
  t0=$(now_ms)
  kill -9 "$prog"
  while [ "$(ptt)" != 0 ]; do
    [ $(( $(now_ms) - t0 )) -lt 10000 ] || { echo "run $i: not released after 10 s" >&2; exit 1; }
  done
  times+=($(( $(now_ms) - t0 )))
  prog=""
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {
  printf "release after SIGKILL over %d runs: min %d ms, median %d ms, max %d ms\n", NR, a[1], a[int((NR+1)/2)], a[NR] }'
