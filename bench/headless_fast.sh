#!/usr/bin/env bash
# One hour of "3 Char/min" audio through `tamblin --headless --replay FILE --fast`
# on one processor core, timed; prints the speed as a multiple of real time,
# for each station count asked (default: one station, then twenty).
# Use a Release build of the program:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target tamblin
#   bench/headless_fast.sh build-release/tamblin          # 1 and 20 stations
#   bench/headless_fast.sh build-release/tamblin 20       # 20 stations only
set -euo pipefail
bin=$(realpath "${1:-build-release/tamblin}")
here=$(cd "$(dirname "$0")" && pwd)
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 20)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for stations in "${counts[@]}"; do
wav="$work/$stations/20261215T200000Z_1000Hz.wav"
mkdir -p "$work/$stations"

# One minute repeated for an hour: the analysis does the same work whatever
# the audio holds. Each station keyed about 10 dB over the band noise, with a
# ten-second pause a minute, the same level whatever the count.
python3 - "$wav" "$stations" "$here" <<'PY'
import sys, wave
sys.path.insert(0, sys.argv[3])
from keyed_stations import RATE, keyed_stations
minute = keyed_stations(60, int(sys.argv[2]), seed=1, level=1000, pauses=True)
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(RATE)
    data = minute.tobytes()
    for _ in range(60):
        w.writeframes(data)
PY

# Wall time and the program's own processor time: on a busy machine the
# processor time shows what one free core would take.
(cd "$work/$stations" && python3 - "$bin" "$wav" "$work/$stations" "$stations" <<'PY'
import os, resource, subprocess, sys, time
binary, wav, work, stations = sys.argv[1:5]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
out = os.path.join(work, "prints")
t0 = time.monotonic()
with open(os.path.join(work, "log"), "w") as log, open(os.path.join(work, "heard.tsv"), "w") as heard:
    code = subprocess.call(["taskset", "-c", "0", binary, "--headless", "--replay", wav, "--fast", "--speed", "1",
                            "--every", "10", "--out", out], env=env, stdout=heard, stderr=log)
wall = time.monotonic() - t0
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = ru.ru_utime + ru.ru_stime
prints = len(os.listdir(out)) if os.path.isdir(out) else 0
with open(os.path.join(work, "heard.tsv")) as f:
    lines = sum(1 for _ in f)
print(f"{stations} station(s): exit {code}, {prints} prints saved, {lines} lines heard")
print(f"  1 h of audio: {wall:.2f} s wall, {wall and 3600 / wall:.0f} times real time; "
      f"{cpu:.2f} s processor time, {cpu and 3600 / cpu:.0f} times real time")
PY
)
done
