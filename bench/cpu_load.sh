#!/usr/bin/env bash
# How much processor the program takes while it receives and transmits.
#
# Starts a private PulseAudio server (a null sink whose monitor is the default
# input), runs the Release build offscreen against it and reports, per phase,
# the process's share of one core and the wake-ups per second of each thread
# (voluntary plus involuntary context switches, /proc/PID/task/*/status):
#   receive, no signal    the input is the silent sink
#   receive, signal       a keyed 1000 Hz tone is played into the sink
#   receive, 1 station    one keyed tone at 1000 Hz in noise is played into it
#   receive, 20 stations  20 keyed tones across 700..1500 Hz in the same noise
#                         (and its share against one station's printed)
#   headless receive      tamblin --headless, the silent sink
#   transmit              (bench/load_driver) Tx ON with the beacon running
#
# Usage: bench/cpu_load.sh [SECONDS]       (default 60 per phase)
# Needs: a Release build in build-rel (built here when missing), pulseaudio,
# pulseaudio-utils and python3. Other load on the machine skews the figures:
# the script prints the load average before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
secs=${1:-60}
build=${TAMBLIN_BUILD:-build-rel}

if [ ! -x "$build/tamblin" ] || [ ! -x "$build/tamblin_load_driver" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMBLIN_LOAD_DRIVER=ON >/dev/null
  nice cmake --build "$build" -j2 --target tamblin tamblin_load_driver >/dev/null
fi

work=$(mktemp -d /tmp/tamblin-load.XXXXXX)
prog=""
tone=""
cleanup() {
  set +e  # every step runs, whatever the one before it returned
  if [ -n "$tone" ]; then kill "$tone" 2>/dev/null; fi
  if [ -n "$prog" ]; then
    kill "$prog" 2>/dev/null
    wait "$prog" 2>/dev/null
  fi
  tests/pulse/stop.sh "$work/pulse" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

tests/pulse/start.sh "$work/pulse" >/dev/null
export PULSE_SERVER="unix:$work/pulse/native" HOME="$work/pulse/home"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/pulse/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$work/run" "$work/config"
printf 'N0CALL NONE NONE\n' >"$work/run/HOLVRANE.INI"
cp "$src/tamblin.htm" "$work/run/"

hz=$(getconf CLK_TCK)

# One line per thread: tid name cpu_ns switches; then "process cpu_ticks".
snapshot() {
  local pid=$1 t name ns sw
  for t in /proc/"$pid"/task/*; do
    name=$(cat "$t/comm" 2>/dev/null) || continue
    ns=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
    sw=$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null) || continue
    echo "${t##*/} ${name// /_} $ns $sw"
  done
  # utime + stime of the whole process, exited threads included (fields after
  # the parenthesised name: 14 and 15 of the full line).
  sed 's/.*) //' "/proc/$pid/stat" | awk '{print "process", $12 + $13}'
}

# Prints the phase's figures from two snapshots taken `elapsed` seconds apart.
report() {
  local title=$1 before=$2 after=$3 elapsed=$4 pid=$5
  echo "== $title ($elapsed s, load average $(cut -d' ' -f1-3 /proc/loadavg))"
  awk -v el="$elapsed" -v hz="$hz" -v pid="$pid" '
    FNR == NR { if ($1 == "process") p0 = $2; else { ns0[$1] = $3; sw0[$1] = $4 } next }
    $1 == "process" { p1 = $2; next }
    ($1 in ns0) {
      role = ($1 == pid) ? "user interface" : $2
      printf "   thread %-7s %-16s %6.3f %% of a core  %7.1f wake-ups/s\n", $1, role,
             ($3 - ns0[$1]) / 1e7 / el, ($4 - sw0[$1]) / el
      tot += $3 - ns0[$1]
    }
    END { printf "   process: %.3f %% of one core (threads: %.3f %%)\n", (p1 - p0) * 100 / hz / el, tot / 1e7 / el }
  ' "$before" "$after"
  # The process's share alone, for the ratio of two phases.
  awk -v el="$elapsed" -v hz="$hz" '$1 == "process" { if (FNR == NR) p0 = $2; else p1 = $2 }
    END { printf "%.6f\n", (p1 - p0) * 100 / hz / el }' "$before" "$after" >"$work/share"
}

# Measures the running program `pid` for `secs` after a settling time.
measure() {
  local title=$1 pid=$2
  sleep 5
  snapshot "$pid" >"$work/a"
  local t0 t1
  t0=$(date +%s.%N)
  sleep "$secs"
  snapshot "$pid" >"$work/b"
  t1=$(date +%s.%N)
  report "$title" "$work/a" "$work/b" "$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", b - a}')" "$pid"
}

# A keyed tone into the null sink: 1000 Hz, on and off in 2048-sample pixels
# in a fixed pseudo-random pattern, about -12 dB.
play_tone() {
  python3 - 2>/dev/null <<'EOF' | pacat --raw --format=s16le --rate=11025 --channels=1 --latency-msec=200 &
import math, random, struct, sys
random.seed(1)
n = 0
out = sys.stdout.buffer
while True:
    on = random.random() < 0.5
    out.write(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 1000 * (n + k) / 11025)) if on else 0)
                       for k in range(2048)))
    n += 2048
EOF
  tone=$!
}

# STATIONS keyed tones into the null sink, in noise (the reader finds a
# station by its level over the noise floor). Thirty seconds are computed
# first and played round and round (whole hertz, whole seconds: no phase
# jump), so the player itself takes next to no processor.
play_stations() {
  python3 - "$1" "$src/bench" 2>/dev/null <<'EOF' | pacat --raw --format=s16le --rate=11025 --channels=1 --latency-msec=200 &
import sys
sys.path.insert(0, sys.argv[2])
from keyed_stations import keyed_stations
data = keyed_stations(30, int(sys.argv[1]), seed=2, level=1500).tobytes()
out = sys.stdout.buffer
while True:
    out.write(data)
EOF
  tone=$!
}

echo "tamblin CPU load: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

(cd "$work/run" && exec "$src/$build/tamblin" --config-dir "$work/run") &
prog=$!
measure "receive, no signal" "$prog"
play_tone
measure "receive, signal" "$prog"
kill "$tone" 2>/dev/null
tone=""
play_stations 1
sleep 10  # the thirty seconds are computed before they play
measure "receive, 1 station" "$prog"
one=$(cat "$work/share")
kill "$tone" 2>/dev/null
tone=""
play_stations 20
sleep 10
measure "receive, 20 stations" "$prog"
twenty=$(cat "$work/share")
kill "$tone" 2>/dev/null
tone=""
awk -v a="$one" -v b="$twenty" 'BEGIN { if (a > 0) printf "   20 stations against one: %.2f times the processor time\n", b / a }'
kill "$prog"
wait "$prog" 2>/dev/null || true
prog=""

(cd "$work/run" && exec "$src/$build/tamblin" --headless --out "$work/prints") &
prog=$!
measure "headless receive, no signal" "$prog"
kill "$prog"
wait "$prog" 2>/dev/null || true
prog=""

(cd "$work/run" && exec "$src/$build/tamblin_load_driver" transmit) &
prog=$!
measure "transmit, beacon" "$prog"
